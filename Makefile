# Front door: `make` installs what is missing and builds the program (release);
# `make check` builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# then builds the fuzz targets with clang and runs each for a bounded time.

JOBS      ?= $(shell nproc)
RELEASE   := build/release
CHECK     := build/check
FUZZ      := build/fuzz
FUZZ_SECS ?= 20

.PHONY: all deps release check test fuzz bench clean

all: release

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARBO_BENCH=ON
	cmake --build $(RELEASE) -j $(JOBS)

check: deps
	cmake -S . -B $(CHECK) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARBO_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g"
	cmake --build $(CHECK) -j $(JOBS)
	cd $(CHECK) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz

fuzz: deps
	@if [ -f tests/fuzz/CMakeLists.txt ]; then \
	  cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARBO_FUZZ=ON \
	        -DMARBO_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ && \
	  cmake --build $(FUZZ) -j $(JOBS) --target fuzz_all && \
	  scripts/run-fuzz $(FUZZ) $(FUZZ_SECS); \
	else echo "fuzz: no targets"; fi

bench: release
	@for b in $(RELEASE)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
