# Fernwick top-level commands. CMake does the building; these targets install
# what the machine lacks, configure, build and run.
#
#   make run              build and start the simulated board (fernwick, state in build/board)
#   make test             build and run every test suite (sanitizers on)
#   make bench            run the benchmarks against CPython
#   make bench-drive      time copying onto the drive through its NBD server and the board's
#   make build            build the release configuration only
#
# SANITIZE=0 turns the address/undefined-behaviour sanitizers off for `make test`.

SANITIZE ?= 1
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test$(if $(filter 1,$(SANITIZE)),-san,)

.PHONY: all run test bench bench-drive build deps clean

all: build

deps:
	@sh tools/install-deps.sh

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNWICK_SANITIZE=$(SANITIZE)

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/fernwick --state build/board

test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS) --target all test_programs
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	python3 tools/bench.py --korrin $(RELEASE_DIR)/korrin bench

bench-drive: build
	/usr/bin/python3 bench/drive/drive_copy.py --export $(RELEASE_DIR)/nbd_test_export --fernwick $(RELEASE_DIR)/fernwick

clean:
	rm -rf build
