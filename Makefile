# corvant: `make run` builds and runs the program on sample tables;
# `make test` builds and runs every test, plainly and under the sanitizers
# (AddressSanitizer + UBSan for all, ThreadSanitizer for those that run threads).

JOBS    ?= $(shell nproc)
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
BUILD   := build/main
RELEASE := build/release
ASAN    := build/asan
TSAN    := build/tsan
# The tests that run threads (the matrix writer's pieces, the full-screen
# console's painter, run contexts side by side and whole runs whose intervals
# are computed side by side), run again under ThreadSanitizer.
TSAN_TESTS := DbfPieces|MatrixWriter|MatrixRun|ScreenConsole|ConsoleRun|RunContext|SideBySide|FailedRerun|InterruptedRun
RUNDIR  := build/run
SAMPLE_PATENTS ?= 300
SAMPLE_SEED    ?= 1

.PHONY: all deps build release test run bench bench-matrix fuzz clean

all: build

deps:
	@bash tools/setup.sh

build: deps
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

release: deps
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS) --target corvant gen_sample corvant_bench

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCORVANT_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANT_TSAN=ON
	cmake --build $(TSAN) -j $(JOBS) --target corvant_tests corvant gen_sample
	TSAN_OPTIONS=halt_on_error=1 \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# A fresh scratch folder with the sample tables, and the program run in it.
run: release
	rm -rf $(RUNDIR) && mkdir -p $(RUNDIR)
	cd $(RUNDIR) && ../release/gen_sample $(SAMPLE_PATENTS) $(SAMPLE_SEED)
	cd $(RUNDIR) && ../release/corvant

# Figures of whole runs on large sample tables: `make bench SIZES="25000 50000 100000"`;
# BENCH_DIR=/dev/shm/x runs them on tmpfs, BASE=path/to/corvant runs another
# build beside them, TERMINAL=0 leaves out the run on a pseudo-terminal,
# ROUNDS=3 runs each three times in turn and prints the medians.
SIZES ?= 100000
bench: release
	bash bench/run.sh $(RELEASE) $(SIZES)

# The records of matrix.dbf by one thread and by the default count, side by
# side on tmpfs: `make bench-matrix PATENTS=100000 ROUNDS=5`.
PATENTS ?= 100000
ROUNDS  ?= 5
bench-matrix: release
	bash bench/matrix_threads.sh $(RELEASE) $(PATENTS) $(ROUNDS)

# Fuzz targets of the table reader and the index reader (clang++ and libFuzzer,
# in their own build folder), seeded with the sample tables; each runs for
# FUZZ_SECONDS. A finding is written to build/fuzz/artifacts and fails the run.
FUZZ         := build/fuzz
FUZZ_SECONDS ?= 60
fuzz: build
	CORVANT_FUZZ=1 bash tools/setup.sh
	cmake -S fuzz -B $(FUZZ) $(GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ) -j $(JOBS)
	rm -rf $(FUZZ)/seeds && mkdir -p $(FUZZ)/seeds/dbf $(FUZZ)/seeds/idx $(FUZZ)/corpus/dbf $(FUZZ)/corpus/idx $(FUZZ)/artifacts
	cd $(FUZZ)/seeds/dbf && $(CURDIR)/$(BUILD)/gen_sample 30 1
	$(FUZZ)/make_seeds $(FUZZ)/seeds/dbf $(FUZZ)/seeds/idx
	$(FUZZ)/dbf_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ)/artifacts/dbf- \
	  $(FUZZ)/corpus/dbf $(FUZZ)/seeds/dbf
	$(FUZZ)/idx_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ)/artifacts/idx- \
	  $(FUZZ)/corpus/idx $(FUZZ)/seeds/idx

clean:
	rm -rf build
