# Thin front over CMake: `make run` builds and starts the program on the
# sample image, `make test` builds and runs every test.
BUILD := build
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
SMOKE_SECONDS := 4

.PHONY: all build run test test-build test-32 fuzz fuzz-build fuzz-seeds bench package clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

# Just the program and the sample image: seconds, no test suite.
run:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target vadizozo sample_image
	./$(BUILD)/vadizozo

# The fuzz targets run a few seconds each first, so a regression cannot
# land; the unit and end-to-end tests follow.
# Warnings are errors here, as in CI. The two trees do not depend on each
# other and are built at the same time (each build's output in one piece).
test:
	$(MAKE) --no-print-directory -j2 --output-sync=target fuzz-build test-build
	tools/run_fuzz.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc); status=$$?; \
	  python3 tools/skip_summary.py $(BUILD); exit $$status

test-build:
	cmake -S . -B $(BUILD) -G Ninja -DVADIZOZO_WERROR=ON
	cmake --build $(BUILD)

# The unit tests built for 32-bit x86 (-m32, g++-multilib), as an i386
# distribution builds them; a visible skip where -m32 cannot link.
test-32:
	tools/test_32.sh build-32

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	      -DVADIZOZO_FUZZ=ON -DVADIZOZO_TESTS=OFF -DVADIZOZO_WERROR=ON
	cmake --build $(FUZZ_BUILD) --target fuzz_image fuzz_editor fuzz_loop fuzz_set fuzz_keys

# make fuzz FUZZ_SECONDS=600 for a long run
fuzz: fuzz-build
	tools/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Writes the committed seed corpora anew from our own tool.
fuzz-seeds:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target make_fuzz_seeds
	rm -rf fuzz/corpus
	mkdir -p fuzz/corpus
	./$(BUILD)/make_fuzz_seeds fuzz/corpus

# Reports figures of the real program on an 80 x 25 pseudo-terminal; never fails.
bench: build
	python3 bench/bench.py $(BUILD)/vadizozo $(BUILD)/bench_floor $(BUILD)/VOXAM.COM || true

# A .deb of the program, its man page, its completion and its docs, built as
# Debian builds a package (Release, hardened, stripped), in build-package/;
# the same bytes from every clone of one commit.
PACKAGE_BUILD := build-package
package:
	tools/make_package.sh "$(PACKAGE_BUILD)"

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-32
