# Two commands do all the set-up: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench bench-cold bench-mpi install clean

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
	@echo "The demo files are in $(BUILD)/demo/sample/: open the .vti and .vtr grids in a VTK viewer"
	@echo "such as ParaView (File > Open), the .png previews in any image viewer."

bench: build
	$(BUILD)/bin/fits_bench
	$(BUILD)/bin/fits_export_bench

# The reads from the disk: the page cache is dropped before each (root only).
bench-cold: build
	$(BUILD)/bin/fits_bench --cold

# fitsprobe's export across 1, 2, 4 and 8 MPI ranks (several minutes).
bench-mpi: build
	$(BUILD)/bin/fits_mpi_bench

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
