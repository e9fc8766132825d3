# Every target runs inside the project's toolchain (tools/env), which it
# provisions on first use.
ENV := tools/env

.PHONY: build test exec demo
build:
	$(ENV) tools/build

test: build
	$(ENV) python -m pytest

# The aperture picture, its array and the area check, into build/demo.
demo: build
	$(ENV) python -m lirvek.demo --out build/demo

# make exec CMD='python -c "import _lirvek"'
exec: build
	$(ENV) bash -c '$(CMD)'
