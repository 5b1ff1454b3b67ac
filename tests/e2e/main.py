"""Runs the end-to-end test groups (or the tests named on the command line) and closes with one plain
"N passed, N failed" line."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def main(names):
    loader = unittest.TestLoader()
    suite = loader.loadTestsFromNames(
        names
        or [
            "test_main_road",
            "test_keys",
            "test_hostile",
            "test_page_paste",
            "test_clipboard_owners",
            "test_accessibility",  # last: it restarts the accessibility bus
        ]
    )
    started = time.monotonic()
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = max(0, result.testsRun - len(result.failures) - len(result.errors) - len(result.skipped) - \
        len(result.unexpectedSuccesses))
    print(f"end-to-end suite took {time.monotonic() - started:.0f} s")
    print(f"e2e: {passed} passed, {failed} failed" + (f", {len(result.skipped)} skipped" if result.skipped else ""))
    return 0 if failed == 0 and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
