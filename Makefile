# Set-up commands over CMake presets: `make play` builds build/fiveword (static, against
# musl) and starts it; `make test` installs what the tests need, builds them and runs every
# test against that program; `make clang-test` does the same with clang++ in build-clang.
# Each target first installs the Debian packages it needs.
.PHONY: all play test cross-test clang-test asan-test fuzz-smoke bench memcheck package-test lint clean

all:
	tools/install-deps.sh release
	cmake --preset release
	cmake --build --preset release --target fiveword

play: all
	./build/fiveword

test:
	tools/install-deps.sh test
	cmake --preset release -DFIVEWORD_TESTS=ON
	cmake --build --preset release
	ctest --preset release

# The unit tests on every other architecture Debian releases, under qemu-user-static, and
# the end-to-end tests on arm64, ppc64el and s390x.
cross-test:
	bash tools/cross-test.sh

clang-test:
	tools/install-deps.sh clang
	cmake --preset clang
	cmake --build --preset clang
	ctest --preset clang

asan-test:
	tools/install-deps.sh asan
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

fuzz-smoke:
	tools/install-deps.sh fuzz
	bash tests/fuzz/run.sh 60

bench:
	tools/install-deps.sh bench
	bash bench/startup.sh
	bash bench/per_key.sh
	bash bench/replay.sh

memcheck:
	tools/install-deps.sh bench
	bash bench/memcheck.sh

package-test:
	bash tools/package-test.sh

# The C and C++ sources as the repository's format has them, and the shell scripts free of
# shellcheck's findings.
lint:
	tools/install-deps.sh lint
	git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
	git ls-files -z '*.sh' .ci/run | xargs -0 shellcheck -x -P SCRIPTDIR

clean:
	rm -rf build-cross-* build build-clang build-debug build-asan build-fuzz build-bench build-package
