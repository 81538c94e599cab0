# The two commands of the README:
#   make demo   builds the module and trains on real data
#   make test   builds everything and runs every test suite
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPELVANDOR_WERROR=ON
endif

.PHONY: deps build test demo clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	BUILD=$(abspath $(BUILD)) ./scripts/run-suites.sh

clean:
	rm -rf $(BUILD)
