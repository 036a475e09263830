# Set-up commands over CMake presets: `make play` builds build/fiveword (static, against
# musl) and starts it; `make test` installs what the tests need, builds them and runs every
# test against that program; `make clang-test` does the same with clang++ in build-clang.
# Each target first installs the Debian packages it needs. `make install` puts the
# standalone program and its manual page under PREFIX (within DESTDIR, when staging);
# `make uninstall` removes those two files again.
.PHONY: all play install uninstall install-test test cross-test clang-test asan-test fuzz-smoke bench \
	memcheck package-test mutants lint clean

PREFIX = /usr/local
DESTDIR =
GAMES_DIR = $(DESTDIR)$(PREFIX)/games
MAN6_DIR = $(DESTDIR)$(PREFIX)/share/man/man6

all:
	tools/install-deps.sh release
	cmake --preset release
	cmake --build --preset release --target fiveword

play: all
	./build/fiveword

# The program is built first only when it is not there yet: root, installing what its owner
# built, leaves the build tree alone.
install:
	[ -x build/fiveword ] || $(MAKE) all
	install -d "$(GAMES_DIR)" "$(MAN6_DIR)"
	install -m 755 build/fiveword "$(GAMES_DIR)/fiveword"
	install -m 644 doc/fiveword.6 "$(MAN6_DIR)/fiveword.6"

uninstall:
	rm -f "$(GAMES_DIR)/fiveword" "$(MAN6_DIR)/fiveword.6"

install-test:
	bash tools/install-test.sh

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

# The Debian source package of the last commit, built and tested twice in a fresh minimal
# root, offline, and compared (as root; results in build-debian/out).
.PHONY: debian-build
debian-build:
	bash tools/debian-build.sh

# Breaks the program on purpose, once per mutant of tools/mutants/mutants.toml, in a
# scratch copy of the tree (build-mutants/), and fails unless the tests catch every one.
mutants:
	tools/install-deps.sh test
	python3 tools/mutants/mutants.py

# The C and C++ sources as the repository's format has them, and the shell scripts and
# Python programs free of shellcheck's and flake8's findings (flake8 as .flake8 sets it).
lint:
	tools/install-deps.sh lint
	git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
	git ls-files -z '*.sh' .ci/run | xargs -0 shellcheck -x -P SCRIPTDIR
	git ls-files -z '*.py' | xargs -0 flake8

clean:
	rm -rf build-cross-* build build-clang build-debug build-asan build-fuzz build-bench build-package \
		build-mutants build-debian
