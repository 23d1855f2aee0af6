# Front door: `make` installs what is missing and builds the program (release); `make demo`
# also runs the fire example in batch mode in build/demo and lists the files it wrote;
# `make check` builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build/check,
# which also holds the fuzz targets) and runs every test, then runs the simulation-control
# tests and the control's form with the real simulation thread under ThreadSanitizer
# (`make tsan`, build/tsan), then runs each fuzz target for a bounded time (`make fuzz`),
# JOBS of them at a time, and ends by naming each test that was skipped, with its reason.

JOBS      ?= $(shell nproc)
RELEASE   := build/release
CHECK     := build/check
TSAN      := build/tsan
DEMO      := build/demo
FUZZ_SECS ?= 20
# ccache when present (CCACHE= goes without it).
CCACHE    ?= $(shell command -v ccache 2>/dev/null)

# The check and ThreadSanitizer builds: clang; the libraries at -O1 with line tables (stack
# traces keep files and lines), the test programs' own sources at -O0; the common headers
# precompiled; lld when present.
LLD := $(shell command -v ld.lld >/dev/null 2>&1 && echo -fuse-ld=lld)
CLANG_BUILD := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DMARBO_PCH=ON -DMARBO_TEST_COMPILE_OPTIONS=-O0 -DMARBO_BENCH=OFF
ifneq ($(CCACHE),)
CLANG_BUILD += -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) \
    -DCMAKE_CXX_FLAGS="-Xclang -fno-pch-timestamp"
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
endif
CHECK_CONFIG := cmake -S . -B $(CHECK) $(CLANG_BUILD) -DMARBO_SANITIZE=ON -DMARBO_FUZZ=ON \
    -DCMAKE_EXE_LINKER_FLAGS="$(LLD)"
TSAN_CONFIG := cmake -S . -B $(TSAN) $(CLANG_BUILD) \
    -DCMAKE_CXX_FLAGS="$(if $(CCACHE),-Xclang -fno-pch-timestamp) -fsanitize=thread" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread $(LLD)"
TSAN_BUILD := cmake --build $(TSAN) -j $(JOBS) --target test_simcontrol test_forms
# The results of the check build's last ctest run, read for the tests it skipped.
JUNIT := $(CURDIR)/$(CHECK)/ctest-junit.xml

.PHONY: all deps release demo check check-tests tsan-build-beside tsan tsan-run fuzz bench clean

all: release

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARBO_BENCH=ON
	cmake --build $(RELEASE) -j $(JOBS)

# The main job: the fire example's scenario script under `marbo -p`, with no display.
demo: release
	rm -rf $(DEMO)
	mkdir -p $(DEMO)
	cp -r examples/firedemo/. $(DEMO)/
	touch $(DEMO)/.copied
	cd $(DEMO) && env -u DISPLAY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
	    $(CURDIR)/$(RELEASE)/program/marbo -p firedemo.scn
	@echo "demo: files written in $(DEMO):"
	@cd $(DEMO) && find . -type f -newer .copied | sed 's|^\./||' | sort | xargs ls -l
	@echo "demo: fires per spread probability (fires.txt):"
	@awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) col[$$i] = i; next } \
	  { p = $$col["spreadProb"]; n[p]++; cells[p] += $$col["area"] } \
	  END { for (p in n) printf "  spread probability %.1f: %d fires, mean size %.1f cells\n", \
	        p, n[p], cells[p] / n[p] }' $(DEMO)/fires.txt | sort

# The ThreadSanitizer build is made beside the check build and its tests, at the lowest
# priority: it takes the cores they leave idle (its output goes to build/tsan/build.log).
check: deps
	$(CHECK_CONFIG)
	$(TSAN_CONFIG)
	$(MAKE) --no-print-directory -j2 check-tests tsan-build-beside
	$(MAKE) --no-print-directory tsan-run
	scripts/run-fuzz $(CHECK) $(FUZZ_SECS) $(JOBS)
	@scripts/list-skipped $(JUNIT)

# A failed run names the skipped tests too, and keeps ctest's status.
check-tests:
	cmake --build $(CHECK) -j $(JOBS)
	@rm -f $(JUNIT)
	cd $(CHECK) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS) --output-junit $(JUNIT) || \
	    { status=$$?; $(CURDIR)/scripts/list-skipped $(JUNIT); exit $$status; }

tsan-build-beside:
	@echo "tsan: building $(TSAN) at the lowest priority (log: $(TSAN)/build.log)"
	@nice -n 19 $(TSAN_BUILD) > $(TSAN)/build.log 2>&1 || { cat $(TSAN)/build.log; exit 1; }
	@echo "tsan: $(TSAN) built"

# The threads of the simulation control under ThreadSanitizer, in a build of their own.
tsan: deps
	$(TSAN_CONFIG)
	$(TSAN_BUILD)
	$(MAKE) --no-print-directory tsan-run

tsan-run:
	cd $(TSAN) && mkdir -p testwork/test_simcontrol && cd testwork/test_simcontrol && \
	    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ../../tests/simcontrol/test_simcontrol
	cd $(TSAN) && mkdir -p testwork/test_forms && cd testwork/test_forms && \
	    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ../../tests/forms/test_forms

# The fuzz targets of the check build, each for FUZZ_SECS seconds.
fuzz: deps
	$(CHECK_CONFIG)
	cmake --build $(CHECK) -j $(JOBS) --target fuzz_all
	scripts/run-fuzz $(CHECK) $(FUZZ_SECS) $(JOBS)

bench: release
	@for b in $(RELEASE)/bench/*/bench_*; do [ -x "$$b" ] || continue; \
	  case "$$b" in */bench/gui/*) scripts/with-xvfb "$$b";; *) "$$b";; esac; done; true
	@for py in python3 /usr/bin/python3; do \
	  if $$py -c 'import numpy' 2>/dev/null; then \
	    $$py bench/eval/bench_block_numpy.py --marbo $(RELEASE)/bench/eval/bench_block_eval; exit 0; fi; \
	done; echo "bench_block_numpy: numpy is not installed, skipped"

clean:
	rm -rf build
