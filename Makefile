# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test test-arm64 bench deb deb-arm64 clean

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

# The libraries and their suites cross-built for 64-bit ARM and run under
# qemu-user, called explicitly (no binfmt, no kernel change). The unit and
# user-interface suites run; the end-to-end and package tests (Python driving
# the program) and the source checks (of the tree, not the build) are the
# x86-64 run's only, and so are the stream grabs, which start the media
# process as a program of its own (qemu is called for the test program
# only, and a seccomp filter of arm64 calls means nothing to it).
ARM64_BUILD ?= build-arm64
ARM64_HOST_ONLY = ^(e2e_.*|package|source_.*|stream_(Rtsp|RtspFault|MediaHelper|Hls|HlsFault|HlsLive))$$

test-arm64:
	scripts/install-deps.sh test-arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ARM64_BUILD) -j$(JOBS)
	file $(ARM64_BUILD)/tests/imaging/test_imaging | grep -q 'ARM aarch64'
	cd $(ARM64_BUILD) && VISTARO_TEST_EMULATOR="$$(command -v qemu-aarch64-static || command -v qemu-aarch64) -L /" \
	  ctest --output-on-failure -j$(JOBS) --timeout 900 -E '$(ARM64_HOST_ONLY)'

bench:
	scripts/install-deps.sh test
	$(MAKE) build
	scripts/run-benchmarks.sh $(BUILD)

# The Debian package, left in the build directory (vistaro_VERSION_ARCH.deb).
deb:
	scripts/install-deps.sh run
	$(MAKE) build
	cd $(BUILD) && cpack -G DEB

# The same package for arm64, from the cross build (build-arm64/).
deb-arm64:
	scripts/install-deps.sh test-arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ARM64_BUILD) -j$(JOBS)
	cd $(ARM64_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
