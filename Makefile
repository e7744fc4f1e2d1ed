# Front door of the project. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
BUILD ?= build
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps build run test asan tsan soak bench fuzz install docs clean \
        windows windows-test windows-run windows32 windows32-test

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/release/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS)

run: build
	$(BUILD)/release/tools/vltool

test: build
	cd $(BUILD)/release && ctest $(CTEST_FLAGS)

asan: deps
	$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVLCOMMON_SANITIZE=address
	$(CMAKE) --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

tsan: deps
	$(CMAKE) -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVLCOMMON_SANITIZE=thread
	$(CMAKE) --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest $(CTEST_FLAGS)

# Message soak (minutes, not part of `make test`): SOAK_MESSAGES messages in
# the release build, SOAK_SAN_MESSAGES under ASan and under TSan.
SOAK_MESSAGES ?= 5000000
SOAK_SAN_MESSAGES ?= 2000000
soak: deps $(BUILD)/release/CMakeCache.txt
	$(CMAKE) --build $(BUILD)/release -j $(JOBS) --target vl_soak
	SOAK_MESSAGES=$(SOAK_MESSAGES) $(BUILD)/release/tests/vl_soak
	$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVLCOMMON_SANITIZE=address
	$(CMAKE) --build $(BUILD)/asan -j $(JOBS) --target vl_soak
	SOAK_MESSAGES=$(SOAK_SAN_MESSAGES) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(BUILD)/asan/tests/vl_soak
	$(CMAKE) -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVLCOMMON_SANITIZE=thread
	$(CMAKE) --build $(BUILD)/tsan -j $(JOBS) --target vl_soak
	SOAK_MESSAGES=$(SOAK_SAN_MESSAGES) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BUILD)/tsan/tests/vl_soak

# Every benchmark, side by side with its anchor; writes docs/PERFORMANCE.md.
BENCH_MIN_TIME ?= 0.1
BENCH_REPETITIONS ?= 3
bench:
	@scripts/install-deps.sh bench
	$(CMAKE) -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DVLCOMMON_BUILD_BENCH=ON -DVLCOMMON_BUILD_TESTS=OFF
	$(CMAKE) --build $(BUILD)/bench -j $(JOBS)
	BENCH_MIN_TIME=$(BENCH_MIN_TIME) BENCH_REPETITIONS=$(BENCH_REPETITIONS) BENCH_REPORT=docs/PERFORMANCE.md scripts/run-bench.sh $(BUILD)/bench

fuzz:
	@scripts/install-deps.sh fuzz
	$(CMAKE) -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVLCOMMON_BUILD_FUZZ=ON -DVLCOMMON_BUILD_TESTS=OFF -DVLCOMMON_BUILD_TOOLS=OFF -DVLCOMMON_BUILD_SHARED=OFF -DVLCOMMON_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	$(CMAKE) --build $(BUILD)/fuzz -j $(JOBS)
	scripts/run-fuzz.sh $(BUILD)/fuzz $(or $(FUZZ_SECONDS),20)

# API reference of include/ in $(BUILD)/docs/html. Fails on any Doxygen
# warning: every public class and member carries its comment.
docs:
	@scripts/install-deps.sh docs
	rm -rf $(BUILD)/docs && mkdir -p $(BUILD)/docs
	DOXYGEN_OUTPUT=$(BUILD)/docs doxygen docs/Doxyfile
	@echo "doxygen: $$(wc -l < $(BUILD)/docs/warnings.log) warnings, $$(grep -c 'Compound .* is not documented' $(BUILD)/docs/warnings.log) undocumented classes (see $(BUILD)/docs/warnings.log)"
	@! test -s $(BUILD)/docs/warnings.log

# Windows, cross-built with mingw-w64 and run under Wine (a private prefix in
# the build tree, headless). $(BUILD)/windows/install gets bin/vlcommon.dll,
# lib/libvlcommon.dll.a, the headers and the CMake package.
# windows_build(<build dir>, <toolchain file>, <package set>)
define windows_build
	@scripts/install-deps.sh $(3)
	test -f $(1)/CMakeCache.txt || $(CMAKE) -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(abspath $(1))/install \
	  -DVLCOMMON_LINUX_EXPORTS=$(abspath $(BUILD))/release/exports.txt
	$(CMAKE) --build $(1) -j $(JOBS)
	$(CMAKE) --install $(1) --prefix $(abspath $(1))/install
endef

windows:
	$(call windows_build,$(BUILD)/windows,toolchain-mingw64.cmake,windows)

# Under Wine a failed test runs once more and must then pass (both runs are
# printed): Wine 8 now and then fails a program's start, and an HTTPS trust
# check was refused a few times early in whole runs without a cause found.
WINE_CTEST_FLAGS ?= $(CTEST_FLAGS) --repeat until-pass:2

windows-test: windows
	cd $(BUILD)/windows && ctest $(WINE_CTEST_FLAGS)

windows-run: windows
	$(BUILD)/windows/wine-run $(BUILD)/windows/tools/vltool.exe

windows32:
	$(call windows_build,$(BUILD)/windows32,toolchain-mingw32.cmake,windows32)

windows32-test: windows32
	cd $(BUILD)/windows32 && ctest $(WINE_CTEST_FLAGS)

install: build
	$(CMAKE) --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
