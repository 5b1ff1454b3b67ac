# `make test` installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. `make run` builds Brindle and starts it.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps test test-asan test-tsan bench run format clean

deps:
	./scripts/install-deps

test: deps test-asan test-tsan

test-asan:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

# The threaded tests (suites named ...Threads) again under ThreadSanitizer.
test-tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_TSAN=ON $(CMAKE_FLAGS)
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --no-tests=ignore -R 'Threads\.'

bench: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON
	cmake --build build/release -j $(JOBS) --target brindle_bench
	./build/release/brindle_bench

run: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target brindle
	./build/release/brindle

format:
	find src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
