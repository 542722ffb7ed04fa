#!/usr/bin/python3
"""Checks a Home Assistant discovery configuration as Home Assistant reads it.

check-discovery.py SCHEMA CONFIG STATES EXPECT
CONFIG is the retained configuration; STATES a JSON object topic -> the last
payload published there; EXPECT a JSON object with "states" (component id ->
the state Home Assistant would show: a string, a number, "on"/"off" for a
binary sensor) and "paths" (slash-separated path in CONFIG -> value).

Each component with a state topic must have an expected state: its template
is evaluated on that topic's payload by the path it names (the two forms the
gateway writes; anything else is refused), and by Jinja2 as well when it is
installed, the two must agree. Exit 0 when all holds, 1 with the reasons, 77
when python3-jsonschema is missing.
"""
import datetime
import json
import re
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)
try:
    import jinja2
except ImportError:
    jinja2 = None

PLAIN = re.compile(r"^\{\{ value_json\.([a-z_][a-z0-9_.]*) \}\}$")
CHOICE = re.compile(r"^\{\{ '([^']*)' if value_json\.([a-z_][a-z0-9_.]*) == '([^']*)' else '([^']*)' \}\}$")
errors = []


def at(doc, path, sep):
    for key in path.split(sep):
        doc = doc[int(key)] if isinstance(doc, list) else doc[key]
    return doc


def text(value):
    # As Jinja2 prints a Python value.
    return str(value)


def render(template, payload):
    value_json = json.loads(payload)
    m = PLAIN.match(template)
    if m:
        value = at(value_json, m.group(1), ".")
        if value is None:
            raise ValueError(f"{m.group(1)} is null")
        result = text(value)
    else:
        m = CHOICE.match(template)
        if not m:
            raise ValueError(f"a template this check cannot evaluate: {template}")
        result = m.group(1) if at(value_json, m.group(2), ".") == m.group(3) else m.group(4)
    if jinja2 is not None:
        by_jinja = jinja2.Environment().from_string(template).render(value_json=value_json)
        if by_jinja != result:
            raise ValueError(f"Jinja2 renders {by_jinja!r}, the path gives {result!r}")
    return result


def state_of(cid, c, payload):
    raw = render(c["value_template"], payload) if "value_template" in c else payload
    if c["p"] == "binary_sensor":
        on, off = c.get("payload_on", "ON"), c.get("payload_off", "OFF")
        if raw not in (on, off):
            raise ValueError(f"{raw!r} is neither payload_on {on!r} nor payload_off {off!r}")
        return "on" if raw == on else "off"
    if c.get("device_class") == "enum" and raw not in c["options"]:
        raise ValueError(f"{raw!r} is not one of the options {c['options']}")
    if c.get("device_class") == "timestamp":
        when = datetime.datetime.fromisoformat(raw.replace("Z", "+00:00"))
        if when.tzinfo is None:
            raise ValueError(f"timestamp {raw!r} has no time zone")
    if "state_class" in c or "unit_of_measurement" in c:
        return float(raw)
    return raw


def main():
    schema_path, config_path, states_path, expect_path = sys.argv[1:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(config_path, "rb") as f:
        config = json.loads(f.read().decode("utf-8", errors="strict"))
    with open(states_path, encoding="utf-8") as f:
        states = json.load(f)
    with open(expect_path, encoding="utf-8") as f:
        expect = json.load(f)

    for e in sorted(jsonschema.Draft202012Validator(schema).iter_errors(config), key=lambda e: list(e.path)):
        errors.append(f"schema: {'/'.join(map(str, e.path))}: {e.message}")
    ids = [c.get("unique_id") for c in config.get("cmps", {}).values()]
    if len(set(ids)) != len(ids):
        errors.append(f"unique_id repeats: {ids}")

    for cid, c in config.get("cmps", {}).items():
        topic = c.get("state_topic")
        if topic is None:
            continue
        if cid not in expect["states"]:
            errors.append(f"{cid}: no expected state given for it")
            continue
        if topic not in states:
            errors.append(f"{cid}: nothing was published on {topic}")
            continue
        try:
            got = state_of(cid, c, states[topic])
        except (ValueError, KeyError, IndexError, TypeError) as e:
            errors.append(f"{cid}: {e}")
            continue
        want = expect["states"][cid]
        same = abs(got - want) < 1e-9 if isinstance(got, float) and isinstance(want, (int, float)) else got == want
        if not same:
            errors.append(f"{cid}: state {got!r}, expected {want!r}")
    for cid in expect["states"]:
        if cid not in config.get("cmps", {}):
            errors.append(f"{cid}: no such component")

    for path, want in expect.get("paths", {}).items():
        try:
            got = at(config, path, "/")
        except (KeyError, IndexError, ValueError, TypeError):
            errors.append(f"{path}: missing")
            continue
        if got != want:
            errors.append(f"{path}: {got!r} is not {want!r}")

    for e in errors:
        print(e, file=sys.stderr)
    sys.exit(1 if errors else 0)


main()
