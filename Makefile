# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)
CONFIGURE_FLAGS := -DTESSAVO_WERROR=$(WERROR)
ifneq ($(filter true 1,$(CI)),)
# A CI build is thrown away: line tables (for stack traces) are all the debug information it needs, and
# full debug information nearly doubles compiling the template-heavy files. -g never changes the code
# GCC generates, so the programs tested are the same.
CONFIGURE_FLAGS += "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
endif

.PHONY: all setup configure-dev build build-asan build-e2e run test check-layering test-dev test-asan format clean

all: build

setup:
	@bash scripts/setup

configure-dev: setup
	@cmake --preset dev $(CONFIGURE_FLAGS) >/dev/null

build: configure-dev
	@cmake --build --preset dev -j $(JOBS)

build-asan: setup
	@cmake --preset asan $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# What the end-to-end suites drive, from the optimised build: the program, its copy that serves the
# front end from a folder, and the fake iPhone.
E2E_TARGETS := zorv zorv_local_feed fake-ios-device

build-e2e: configure-dev
	@cmake --build --preset dev -j $(JOBS) --target $(E2E_TARGETS)

run: configure-dev
	@cmake --build --preset dev -j $(JOBS) --target zorv
	./build/dev/src/zorv $(ARGS)

test-dev: build
	@ctest --preset dev -j $(JOBS)

test-asan: build-asan
	@ctest --preset asan -j $(JOBS)

check-layering:
	@bash scripts/check-layering

# The CTest suites run once, in the sanitizer build, which catches more than the optimised one; the
# optimised build is then only what the end-to-end suites need. `make test-dev` runs them optimised too.
test: check-layering test-asan build-e2e
	@bash scripts/test-extra

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
