# The README's two commands: `make demo` and `make test`. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_GEN := -G Ninja

.PHONY: all demo test bench fuzz bootstrap clean

all: test

bootstrap:
	@scripts/bootstrap.sh

build/release/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON -DQOR_WERROR=OFF

build/test/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQOR_SANITIZE=ON -DQOR_BUILD_DEMO=OFF

demo: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target qor-demo
	./build/release/qor-demo

test: bootstrap build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest -j $(JOBS) --output-on-failure

bench: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@scripts/run-benchmarks.sh build/release

fuzz:
	@scripts/bootstrap.sh fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
