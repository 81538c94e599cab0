# The two commands of the README:
#   make demo   builds the module and trains on real data
#   make demo-full  the whole Fashion-MNIST training set (needs ~16 GB free)
#   make demo-features  the same from the pixels, no Gram matrix (~1.5 GB)
#   make test   builds everything and runs every test suite
#   make bench  the training benchmark (not part of the tests)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPELVANDOR_WERROR=ON
endif

.PHONY: deps build test demo demo-full demo-features bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	BUILD=$(abspath $(BUILD)) ./scripts/run-suites.sh

demo: deps
	./scripts/demo.sh

demo-full: deps
	JOBS=$(JOBS) ./scripts/demo-full.sh

demo-features: deps
	JOBS=$(JOBS) ./scripts/demo-features.sh

bench: deps
	cmake -S . -B build-bench -DPELVANDOR_BENCH=ON -DPELVANDOR_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/pelvandor_bench
	./build-bench/bench/pelvandor_bench_profiled
	./build-bench/bench/pool_latency

clean:
	rm -rf $(BUILD)
