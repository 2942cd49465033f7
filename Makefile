# The two commands a user needs: `make run` and `make test`.
# Both install what is missing (apt-get), configure with CMake and Ninja, and build.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test bench fuzz package install clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/porone

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPORONE_BUILD_GUI=OFF -DPORONE_BUILD_TESTS=OFF
	cmake --build build-bench --target porone_bench porone_microbench porone-filter -j $(JOBS)
	build-bench/bench/porone_bench --process build-bench/cli/porone-filter
	cmake -S . -B build-bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DPORONE_BUILD_TESTS=OFF
	cmake --build build-bench-gui --target porone_click_bench porone_class_insert_bench -j $(JOBS)
	QT_QPA_PLATFORM=offscreen build-bench-gui/bench/porone_click_bench
	QT_QPA_PLATFORM=offscreen build-bench-gui/bench/porone_class_insert_bench

# `make fuzz FUZZ_SECONDS=600` runs the comparison fuzzer for that long. New
# inputs go to build-fuzz/corpus, a failing input to build-fuzz/; copy the
# latter into fuzz/corpus once its fault is fixed, so that `make test` keeps
# replaying it.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh --dev
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORONE_BUILD_GUI=OFF -DPORONE_BUILD_TESTS=OFF -DPORONE_BUILD_BENCH=OFF -DPORONE_BUILD_FUZZ=ON
	cmake --build build-fuzz --target filter_fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/filter_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus

package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-bench build-bench-gui build-fuzz
