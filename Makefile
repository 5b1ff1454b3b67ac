# `make test` installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. `make run` builds Brindle and starts it.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Test builds compile in unity batches: the tests share heavy headers, so this cuts their build time to a
# fraction. Release builds (`make run`, `make bench`) compile file by file, which also keeps every file's
# own includes honest.
UNITY_FLAGS ?= -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32

FUZZ_SECONDS ?= 20
# Above the dispatcher's 64 KiB argument cap, so inputs on both sides of it are tried.
FUZZ_MAX_LEN ?= 81920
FUZZ_CXX ?= clang++-19

THREAD_SAFETY_CXX ?= clang++-19

.PHONY: deps test test-asan test-plain test-tsan thread-safety fuzz test-web test-e2e bench bench-desktop bench-peers run format clean

deps:
	./scripts/install-deps

test: deps test-asan test-plain test-tsan thread-safety fuzz test-web test-e2e

test-asan:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

# Everything built once as a contributor's plain build does: each file on its own (no unity batches), no
# sanitizers. An include that only works inside a batch breaks it. It only builds: the same tests have run
# under the sanitizers, and running them twice would add minutes to CI for nothing new.
test-plain:
	cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build/plain -j $(JOBS)

# The threaded tests (suites named ...Threads) again under ThreadSanitizer.
test-tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_TSAN=ON $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --no-tests=ignore -R 'Threads\.'

# Everything of the executables compiled once more with clang's -Wthread-safety (and -Werror): the core,
# the X11 and POSIX platform and the GTK shell with its plug-ins. A member marked GUARDED_BY that is touched
# without its lock breaks the build. It only compiles; nothing runs.
thread-safety:
	cmake -S . -B build/thread-safety -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_THREAD_SAFETY=ON -DBRINDLE_TESTS=OFF \
		-DCMAKE_CXX_COMPILER=$(THREAD_SAFETY_CXX) $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/thread-safety -j $(JOBS) --target brindle_desktop brindle_shell_test_control

# The command dispatcher's argument handling under libFuzzer (clang only) for FUZZ_SECONDS. New inputs
# go to build/fuzz/corpus; the commands' own standard-error lines and any crash report go to
# build/fuzz/fuzz.log, whose end is shown when the run fails.
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_FUZZ=ON -DBRINDLE_TESTS=OFF \
		-DCMAKE_CXX_COMPILER=$(FUZZ_CXX) $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS) --target dispatch_fuzz
	mkdir -p build/fuzz/corpus
	cd build/fuzz && ./dispatch_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) -detect_leaks=0 \
		-dict=../../fuzz/dispatch.dict \
		corpus ../../fuzz/corpus 2> fuzz.log || (tail -n 80 fuzz.log; exit 1)
	@grep -E '^Done [0-9]+ runs' build/fuzz/fuzz.log

# The page: type check and Vitest against a fake bridge, then a build into build/web/dist checked in
# Debian's Chromium (playwright-core) over loopback; its screenshots go to build/screens/.
test-web:
	./web/scripts/ensure-deps.sh
	cd web && npm run --silent typecheck && npx vitest run
	./web/scripts/build-page.sh build/web/dist
	BRINDLE_DIST_DIR=$(CURDIR)/build/web/dist BRINDLE_SCREENS_DIR=$(CURDIR)/build/screens node web/test/browser/check.mjs

# The end-to-end suite: the real binary under AddressSanitizer and UndefinedBehaviorSanitizer on a private
# desktop with real applications (tests/e2e/run; a few minutes), with WebKit's one false vptr report
# suppressed as in the desktop tests (tests/webkit-ubsan.supp). Its own build folder.
test-e2e:
	cmake -S . -B build/e2e -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON -DBRINDLE_TESTS=OFF -DBRINDLE_TEST_CONTROL=ON \
		$(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/e2e -j $(JOBS) --target brindle-test-control
	BRINDLE_BIN=$(CURDIR)/build/e2e/brindle-test-control tests/e2e/run

# Fails when a benchmark reports an error or a ratio misses its goal (bench/README.md); CI does not run it.
bench: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON
	cmake --build build/release -j $(JOBS) --target brindle_bench
	./build/release/brindle_bench

# The figures a user feels, measured on a private desktop against a release binary (bench/desktop/run).
# It runs brindle-test-control, which carries the test control socket through which the benchmark reads
# the page; the `brindle` executable never does.
bench-desktop: deps
	cmake -S . -B build/bench-desktop -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_TEST_CONTROL=ON \
		$(CMAKE_FLAGS)
	cmake --build build/bench-desktop -j $(JOBS) --target brindle-test-control
	BRINDLE_BIN=$(CURDIR)/build/bench-desktop/brindle-test-control bench/desktop/run

# Brindle's weight beside CopyQ, Parcellite, ClipIt and Diodon on one private desktop (bench/desktop/run-peers,
# which installs the peers from Debian for itself); the same binary as bench-desktop.
bench-peers: deps
	cmake -S . -B build/bench-desktop -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_TEST_CONTROL=ON \
		$(CMAKE_FLAGS)
	cmake --build build/bench-desktop -j $(JOBS) --target brindle-test-control
	BRINDLE_BIN=$(CURDIR)/build/bench-desktop/brindle-test-control bench/desktop/run-peers

run: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target brindle
	./build/release/brindle

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
