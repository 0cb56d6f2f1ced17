# The two everyday commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -x $(BUILD)/src/app/stelvar ]; then \
	  $(BUILD)/src/app/stelvar; \
	else \
	  $(BUILD)/src/cli/stelvar-cli --help; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: configure
	@cmake --build $(BUILD) -j$(JOBS) --target stelvar_bench
	@$(BUILD)/bench/stelvar_bench

clean:
	@rm -rf $(BUILD)
