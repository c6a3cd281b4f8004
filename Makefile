# Thin front over CMake: `make run` builds and starts the program on the
# sample image, `make test` builds and runs every test.
BUILD := build
CMAKE_CONFIGURE := cmake -S . -B $(BUILD) -G Ninja

.PHONY: all build run test clean

all: build

build:
	$(CMAKE_CONFIGURE)
	cmake --build $(BUILD)

run: build
	./$(BUILD)/vadizozo

test: build
	ctest --test-dir $(BUILD) --output-on-failure

clean:
	rm -rf $(BUILD)
