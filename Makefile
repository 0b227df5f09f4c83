# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)
CONFIGURE_FLAGS := -DTESSAVO_WERROR=$(WERROR)

.PHONY: all setup build build-asan run test check-layering test-dev test-asan format clean

all: build

setup:
	@bash scripts/setup

build: setup
	@cmake --preset dev $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset dev -j $(JOBS)

build-asan: setup
	@cmake --preset asan $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset asan -j $(JOBS)

run: build
	./build/dev/src/zorv $(ARGS)

test-dev: build
	@ctest --preset dev -j $(JOBS)

test-asan: build-asan
	@ctest --preset asan -j $(JOBS)

check-layering:
	@bash scripts/check-layering

test: check-layering test-dev test-asan
	@bash scripts/test-extra

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
