BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
# ON or OFF: warnings are errors. make test turns it on; the build folder
# keeps the last choice.
WERROR ?=

.PHONY: deps build run test bench fuzz clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DKORVANEL_WERROR=$(WERROR))
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/korvanel

test: WERROR = ON
test: build
	bash scripts/run-tests.sh $(BUILD)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

# Not part of test: builds the fuzz targets with clang in build-fuzz and runs
# each for FUZZ_SECONDS (600), four at a time.
fuzz: deps
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh build-fuzz

clean:
	rm -rf $(BUILD)
