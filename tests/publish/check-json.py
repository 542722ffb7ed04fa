#!/usr/bin/python3
"""Checks a JSON document against a schema, then the values at given paths.

check-json.py SCHEMA DOCUMENT [PATH EXPECTED]...
PATH is slash-separated keys and array indexes ("units/0/readout/location");
EXPECTED is a JSON literal. Exit 0 when all holds, 1 with the reasons when
not, 77 when the jsonschema module is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)


def main():
    schema_path, doc_path, *pairs = sys.argv[1:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(doc_path, "rb") as f:
        raw = f.read()
    # Strict: invalid UTF-8 or a bare NaN must fail here, not be guessed at.
    doc = json.loads(raw.decode("utf-8", errors="strict"),
                     parse_constant=lambda c: sys.exit(f"not JSON: {c}"))
    validator = jsonschema.Draft202012Validator(schema)
    errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.path))
    for e in errors:
        print(f"schema: {'/'.join(map(str, e.path))}: {e.message}", file=sys.stderr)
    failed = bool(errors)
    for path, expected in zip(pairs[0::2], pairs[1::2]):
        value = doc
        try:
            for key in path.split("/"):
                value = value[int(key)] if isinstance(value, list) else value[key]
        except (KeyError, IndexError, ValueError, TypeError):
            print(f"{path}: missing", file=sys.stderr)
            failed = True
            continue
        if value != json.loads(expected):
            print(f"{path}: {value!r} is not {expected}", file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


main()
