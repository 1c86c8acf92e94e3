# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test bench deb clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run:
	scripts/install-deps.sh run
	$(MAKE) build
	scripts/run-demo.sh $(BUILD) $(ARGS)

test:
	scripts/install-deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 900

bench:
	scripts/install-deps.sh test
	$(MAKE) build
	scripts/run-benchmarks.sh $(BUILD)

# The Debian package, left in the build directory (vistaro_VERSION_ARCH.deb).
deb:
	scripts/install-deps.sh run
	$(MAKE) build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
