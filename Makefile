# The README's two commands: `make demo` and `make test`. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
PREFIX ?= /usr/local
CMAKE_GEN := -G Ninja

.PHONY: all demo test install docs bench fuzz tsan bootstrap clean

all: test

bootstrap:
	@scripts/bootstrap.sh

build/release/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON -DQOR_WERROR=OFF

# One clang build serves the tests and the fuzz targets: the library is compiled once, with ASan, UBSan and the
# fuzzer's coverage instrumentation, in unity batches, with line tables only (enough for sanitizer reports).
build/test/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DQOR_SANITIZE=ON -DQOR_FUZZ=ON -DQOR_UNITY=ON \
	  -DQOR_BUILD_DEMO=OFF

# ThreadSanitizer over every test binary; too slow for CI, run by hand after concurrency work.
build/tsan/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DQOR_TSAN=ON -DQOR_UNITY=ON -DQOR_BUILD_DEMO=OFF

demo: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target qor-demo qor-ad-service
	./build/release/qor-demo

test: bootstrap build/test/build.ninja build/release/build.ninja
	@scripts/check-layers.py
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest -j $(JOBS) --output-on-failure
	@scripts/check-install.sh build/release $(JOBS)
	cmake --build build/release -j $(JOBS) --target qor-demo qor-demo-index-check
	@scripts/check-samples.py build/release/qor-demo
	./build/release/qor-demo-index-check demo-output

# The Release library, its public headers, CMake package and pkg-config file under PREFIX.
install: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target riraduzozave
	cmake --install build/release --prefix $(PREFIX)

# The API reference from the public headers, with Doxygen; a warning fails it.
docs: build/release/build.ninja
	@scripts/bootstrap.sh docs
	cmake --build build/release --target docs

bench: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@scripts/run-benchmarks.sh build/release

fuzz: bootstrap build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target qor_fuzz_targets
	@scripts/run-fuzzers.sh build/test $(FUZZ_SECONDS) $(JOBS)

tsan: bootstrap build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest -j $(JOBS) --output-on-failure

clean:
	rm -rf build
