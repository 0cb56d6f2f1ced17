# The two everyday commands: `make run` and `make test`. Our own builds
# treat warnings as errors (WERROR=OFF to build past a new compiler's
# warning); plain CMake does not.
BUILD ?= build
JOBS ?= 2
WERROR ?= ON
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench python install install-built clean fuzz check-sanitize check-release

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DSTELVAR_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

# bin/ holds links to the two programs, so that the README's commands work
# as typed from the project's root.
build: configure
	@cmake --build $(BUILD) -j$(JOBS)
	@mkdir -p bin
	@ln -sfn "$$(realpath -m --relative-to=bin $(BUILD)/src/cli/stelvar-cli)" bin/stelvar-cli
	@if [ -e $(BUILD)/src/app/stelvar ]; then \
	  ln -sfn "$$(realpath -m --relative-to=bin $(BUILD)/src/app/stelvar)" bin/stelvar; \
	fi

run: build
	@if [ -x $(BUILD)/src/app/stelvar ]; then \
	  $(BUILD)/src/app/stelvar; \
	else \
	  $(BUILD)/src/cli/stelvar-cli --help; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# `make install` (PREFIX=/usr/local; DESTDIR for a staged install) puts the
# two programs (stripped), the Python module with its stubs, the desktop
# entry, its icon and the examples in place. A packager's plain
# `cmake --install` keeps the programs unstripped, for a debug package.
# `install-built` installs what is built without building; the install
# test runs it.
PREFIX ?= /usr/local

install: build
	@$(MAKE) --no-print-directory install-built

install-built:
	@cmake --install $(BUILD) --prefix $(PREFIX) --strip

bench: configure
	@cmake --build $(BUILD) -j$(JOBS) --target stelvar_bench stelvar_batch_bench stelvar_sampling_bench \
	  stelvar_startup_bench stelvar_target_bench stelvar_mapping_bench
	@$(BUILD)/bench/stelvar_startup_bench
	@$(BUILD)/bench/stelvar_bench
	@$(BUILD)/bench/stelvar_batch_bench
	@cmake --build $(BUILD) -j$(JOBS) --target stelvar_reliability_scenes
	@$(BUILD)/bench/stelvar_reliability_scenes
	@$(BUILD)/bench/stelvar_sampling_bench
	@$(BUILD)/bench/stelvar_target_bench
	@$(BUILD)/bench/stelvar_mapping_bench
	@cmake --build $(BUILD) -j$(JOBS) --target stelvar_rectify_bench
	@$(BUILD)/bench/stelvar_rectify_bench
	@/usr/bin/python3 bench/opencv_remap.py
	@if cmake --build $(BUILD) -j$(JOBS) --target stelvar_plot_bench >/dev/null 2>&1; then \
	  $(BUILD)/bench/stelvar_plot_bench; \
	fi
	@if cmake --build $(BUILD) -j$(JOBS) --target stelvar_photo_bench >/dev/null 2>&1; then \
	  $(BUILD)/bench/stelvar_photo_bench; \
	fi
	@if cmake --build $(BUILD) --target help | grep -q bench_python; then \
	  cmake --build $(BUILD) -j$(JOBS) --target bench_python; \
	fi

# The Python module alone: build/python/stelvar*.so with its stubs, for
# PYTHONPATH=build/python /usr/bin/python3.
python: configure
	@cmake --build $(BUILD) -j$(JOBS) --target stelvar_python
	@echo "PYTHONPATH=$(BUILD)/python /usr/bin/python3 -c 'import stelvar'"

# Robustness. `make fuzz` builds the libFuzzer targets of fuzz/ with clang
# and runs each for FUZZ_SECONDS; `make check-sanitize` builds every test
# (the Qt ones included) with GCC's AddressSanitizer and UndefinedBehavior-
# Sanitizer and runs them: assertions on, -O1 and line tables only, which
# builds and runs faster than either -O0 or full optimisation with full
# debug information. GCC leaves float-cast-overflow out of "undefined"; it is
# named here because a table value turned into a row number is such a cast.
# The Python module is left out of it: an extension built with ASan loads
# into python3 only with the sanitizer's runtime preloaded.
# Each keeps its own build folder.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= camera_file control_points object_points least_squares resection workbench manifest photo_metadata \
  target_centring feature_csv ray_surface
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow \
  -fno-omit-frame-pointer

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTELVAR_WERROR=$(WERROR) \
	  -DSTELVAR_FUZZ=ON -DSTELVAR_BUILD_TESTS=OFF -DSTELVAR_BUILD_BENCH=OFF -DSTELVAR_BUILD_APP=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

check-sanitize: deps
	@CC=gcc CXX=g++ cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTELVAR_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DSTELVAR_BUILD_BENCH=OFF -DSTELVAR_BUILD_PYTHON=OFF -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	@cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

# Data races. `make check-thread` builds, with GCC's ThreadSanitizer in its
# own folder, only what runs code on several threads: the thread pool's
# own tests, the batch (its tests
# and stelvar-cli, stopped by SIGINT half way), the Python module
# (orient_many from several Python threads at once) and the window's tests
# (a long computation stopped while it runs, offscreen). The thread tests run
# in a stress mode (STELVAR_THREAD_STRESS: more threads, more rounds) and
# repeated, still a few minutes in all. Any report fails the run
# (halt_on_error, exit status 66; pytest leaves standard error uncaptured so
# that the report is seen). Python, Qt and glibc's loader are not
# instrumented: the extension loads into python3 with GCC's libtsan
# preloaded, and scripts/tsan-suppressions.txt names the few reports that
# lie wholly in their code.
THREAD_BUILD ?= build-thread
THREAD_CMAKE_FLAGS ?=
THREAD_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
THREAD_TARGETS = stelvar_numeric_tests stelvar_batch_tests stelvar-cli stelvar_python stelvar_app_tests
THREAD_REPEAT ?= 3
THREAD_ENV = TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
  STELVAR_THREAD_STRESS=1 QT_QPA_PLATFORM=offscreen

.PHONY: check-thread
check-thread: deps
	@CC=gcc CXX=g++ cmake -S . -B $(THREAD_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTELVAR_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DSTELVAR_BUILD_BENCH=OFF $(THREAD_CMAKE_FLAGS) \
	  -DCMAKE_CXX_FLAGS="$(THREAD_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(THREAD_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(THREAD_FLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(THREAD_FLAGS)" >/dev/null
	@cmake --build $(THREAD_BUILD) -j$(JOBS) --target $(THREAD_TARGETS)
	@$(THREAD_ENV) $(THREAD_BUILD)/src/numeric/stelvar_numeric_tests --gtest_filter='ThreadPool.*' \
	  --gtest_repeat=$(THREAD_REPEAT) --gtest_brief=1
	@$(THREAD_ENV) $(THREAD_BUILD)/src/cli/stelvar_batch_tests --gtest_filter='Batch.*' \
	  --gtest_repeat=$(THREAD_REPEAT) --gtest_brief=1
	@for round in $$(seq $(THREAD_REPEAT)); do \
	  $(THREAD_ENV) bash tests/batch_interrupt.sh $(CURDIR) $(THREAD_BUILD)/src/cli/stelvar-cli || exit 1; \
	done
	@$(THREAD_ENV) LD_PRELOAD="$$(gcc -print-file-name=libtsan.so)" PYTHONPATH=$(THREAD_BUILD)/python \
	  PYTHONDONTWRITEBYTECODE=1 STELVAR_EXAMPLES=$(CURDIR)/examples \
	  /usr/bin/python3 -m pytest -q --capture=sys -p no:cacheprovider src/python/tests/test_module.py -k orient_many
	@for round in $$(seq $(THREAD_REPEAT)); do \
	  $(THREAD_ENV) $(THREAD_BUILD)/src/app/stelvar_app_tests LongComputationTest -silent || exit 1; \
	done

# A packager's build: Release (-O3), where GCC's optimiser sees more and
# warns about other things than at -O2. Everything a plain build makes, the
# tests and benchmarks included (a package's build runs its tests), with
# warnings as errors.
RELEASE_BUILD ?= build-release

check-release: deps
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSTELVAR_WERROR=ON >/dev/null
	@cmake --build $(RELEASE_BUILD) -j$(JOBS)

clean:
	@rm -rf $(BUILD) bin
