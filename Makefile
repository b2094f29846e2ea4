# Two commands do all the set-up: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench bench-cold bench-mpi bench-large install clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	$(BUILD)/bin/fitsprobe --export $(BUILD)/demo --png $(BUILD)/sample/sample.fits
	@echo
	$(BUILD)/bin/fitsprobe --coordinates world --tables read --spectral-scale auto \
	  --export $(BUILD)/demo-world $(BUILD)/sample/sample.fits
	@echo
	@echo "The demo files are in $(BUILD)/demo/ (pixels) and $(BUILD)/demo-world/ (on the sky):"
	@echo "open sample.pvd in ParaView (File > Open, Apply), the .png previews in any image viewer."

bench: build
	$(BUILD)/bin/fits_bench
	$(BUILD)/bin/fits_export_bench
	TOLMAR_PARAVIEW_PYTHON_ROOT=$(abspath $(BUILD))/python3-paraview \
	  bench/paraview/volume-frame.sh $(BUILD)/bin/fitsprobe $(BUILD)/bench-paraview

# The reads from the disk: the page cache is dropped before each (root only).
bench-cold: build
	$(BUILD)/bin/fits_bench --cold

# fitsprobe's export across 1, 2, 4 and 8 MPI ranks (several minutes).
bench-mpi: build
	$(BUILD)/bin/fits_mpi_bench

# Cubes beyond memory: a cube larger than the machine's, exported with
# --resolution fit, and a 16 GiB cube in pieces across four ranks (root,
# about 40 GiB of free disk in /var/tmp, tens of minutes).
bench-large: build
	$(BUILD)/bin/fits_large_bench all 3

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
