#!/usr/bin/env python3
"""Writes a server-method proxy class (header and source) from its catalogue.

A catalogue is a tab-separated file: number, method name, parameters
("name: type; out name: type; var name: type" or "none") and result type
("none" for a procedure). The generator refuses a catalogue whose numbers are
not 1..n without gaps, whose size is not the expected one, or in which the
number of methods taking the caller record RID first differs from the
expected count.

usage: generate_proxies.py CATALOG CLASS SERVER_CLASS HEADER_NAME OUT_DIR \
           EXPECTED_METHODS EXPECTED_WITH_RID
       generate_proxies.py --calls CATALOG CLASS HEADER_NAME OUT_FILE
The second form writes, for the tests, a function that calls every method of
the proxy once with sample arguments.
"""
import os
import sys

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq""".split())

IN_TYPES = {"string": "const std::string&", "Integer": "int32_t", "Int64": "int64_t", "Boolean": "bool",
            "Double": "double", "OleVariant": "const Variant&", "TDBXCallback": "TDBXCallback*"}
OUT_TYPES = {"string": "std::string&", "Integer": "int32_t&", "Int64": "int64_t&", "Boolean": "bool&",
             "Double": "double&", "OleVariant": "Variant&"}
RESULT_TYPES = {"none": "void", "string": "std::string", "Integer": "int32_t", "Boolean": "bool",
                "Double": "double", "TDateTime": "TDateTime", "OleVariant": "Variant"}
SETTERS = {"string": "SetWideString", "Integer": "SetInt32", "Int64": "SetInt64", "Boolean": "SetBoolean",
           "Double": "SetDouble", "OleVariant": "SetAsVariant", "TDBXCallback": "SetCallbackValue"}
GETTERS = {"string": "GetWideString()", "Integer": "GetInt32()", "Boolean": "GetBoolean()",
           "Double": "GetDouble()", "TDateTime": "AsDateTime()", "OleVariant": "AsVariant()"}
# A variant read back is taken from its slot rather than copied: file pieces
# and data packets are large, and the command's copy is never read again.
RESULT_GETTERS = dict(GETTERS, OleVariant="TakeAsVariant()")


def fail(catalog, message):
    sys.exit(f"{catalog}: {message}")


def read_catalog(path):
    methods = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4:
                fail(path, f"line {lineno}: 4 tab-separated columns expected")
            number, name, params, result = cols
            parsed = []
            if params.strip() not in ("", "none"):
                for piece in params.split(";"):
                    decl, _, ptype = piece.partition(":")
                    decl, ptype = decl.strip(), ptype.strip()
                    direction = "in"
                    for d in ("out", "var"):
                        if decl.startswith(d + " "):
                            direction, decl = d, decl[len(d) + 1:].strip()
                    if ptype not in IN_TYPES or not decl.isidentifier():
                        fail(path, f"line {lineno}: bad parameter '{piece.strip()}'")
                    if direction != "in" and ptype not in OUT_TYPES:
                        fail(path, f"line {lineno}: {ptype} cannot be {direction}")
                    cpp_name = "A" + decl if decl in CPP_KEYWORDS else decl
                    parsed.append((decl, cpp_name, ptype, direction))
            result = result.strip()
            if result not in RESULT_TYPES:
                fail(path, f"line {lineno}: bad result type '{result}'")
            methods.append({"number": int(number), "name": name.strip(), "params": parsed,
                            "params_text": params.strip(), "result": result})
    return methods


def check(path, methods, expected, expected_rid):
    numbers = [m["number"] for m in methods]
    if numbers != list(range(1, len(methods) + 1)):
        fail(path, "method numbers are not 1..n in order without gaps")
    if len(methods) != expected:
        fail(path, f"{len(methods)} methods, {expected} expected")
    names = [m["name"] for m in methods]
    if len(set(names)) != len(names):
        fail(path, "a method name appears twice")
    with_rid = sum(1 for m in methods if m["params"] and m["params"][0][0] == "RID")
    if with_rid != expected_rid:
        fail(path, f"{with_rid} methods take RID first, {expected_rid} expected")


def signature(m):
    args = []
    for _, cpp, ptype, direction in m["params"]:
        t = IN_TYPES[ptype] if direction == "in" else OUT_TYPES[ptype]
        args.append(f"{t} {cpp}")
    return f"{RESULT_TYPES[m['result']]} {m['name']}({', '.join(args)})"


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


SAMPLES = {"string": 'std::string("v")', "Integer": "1", "Int64": "(int64_t(1) << 40)", "Boolean": "true",
           "Double": "1.5", "OleVariant": 'Variant("v")', "TDBXCallback": "&callback"}
OUT_LOCALS = {"string": "std::string", "Integer": "int32_t", "OleVariant": "Variant"}


def write_calls(catalog, cls, header_name, out_file):
    methods = read_catalog(catalog)
    out = [f"// Generated from {os.path.basename(catalog)} by generate_proxies.py; do not edit.\n",
           f'#include "proxies/{header_name}.h"\n\nnamespace qen {{\n\n',
           f"// Calls every method of {cls} once, in catalogue order.\n",
           f"inline void CallEveryMethod({cls}& proxy, TDBXCallback& callbackObject) {{\n",
           "  TDBXCallback* callback = &callbackObject;\n  (void)callback;\n"]
    for m in methods:
        out.append("  {\n")
        args = []
        for ordinal, (_, cpp, ptype, direction) in enumerate(m["params"]):
            if direction == "in":
                args.append(SAMPLES[ptype].replace("&callback", "callback"))
            else:
                init = ' = Variant("v")' if direction == "var" else ""
                out.append(f"    {OUT_LOCALS[ptype]} p{ordinal}{init};\n")
                args.append(f"p{ordinal}")
        call = f"proxy.{m['name']}({', '.join(args)})"
        out.append(f"    {'(void)' if m['result'] != 'none' else ''}{call};\n  }}\n")
    out.append("}\n\n}  // namespace qen\n")
    with open(out_file, "w", encoding="utf-8") as f:
        f.write("".join(out))


def main():
    if sys.argv[1] == "--calls":
        write_calls(*sys.argv[2:6])
        return
    catalog, cls, server_class, header_name, out_dir, expected, expected_rid = sys.argv[1:8]
    methods = read_catalog(catalog)
    check(catalog, methods, int(expected), int(expected_rid))
    os.makedirs(out_dir, exist_ok=True)
    guard_note = f"// Generated from {os.path.basename(catalog)} by generate_proxies.py; do not edit.\n"

    h = [guard_note,
         f"// {cls}: the client proxy of the server methods of {server_class}, one\n"
         "// method per remote method, each calling it by name with its parameters by\n"
         "// ordinal over the DBX connection given at construction.\n",
         "#pragma once\n\n#include <array>\n#include <cstdint>\n#include <memory>\n#include <string>\n\n",
         '#include "core/Variant.h"\n#include "platform/remote/DSAdminClient.h"\n',
         '#include "proxies/RemoteMethodCatalog.h"\n\nnamespace qen {\n\n',
         f"class {cls} : public TDSAdminClient {{\npublic:\n",
         f"  static constexpr const char* ServerClassName = {c_string(server_class)};\n",
         f"  static const std::array<RemoteMethodEntry, {len(methods)}>& Catalog();\n\n",
         f"  explicit {cls}(TDBXConnection* ADBXConnection);\n",
         f"  {cls}(TDBXConnection* ADBXConnection, bool AInstanceOwner);\n",
         f"  ~{cls}() override;\n\n"]
    for m in methods:
        h.append(f"  {signature(m)};\n")
    h.append("\nprivate:\n")
    for m in methods:
        h.append(f"  std::unique_ptr<TDBXCommand> F{m['name']}Command;\n")
    h.append("};\n\n}  // namespace qen\n")

    c = [guard_note, f'#include "proxies/{header_name}.h"\n\nnamespace qen {{\n\n',
         f"namespace {{\nconst std::array<RemoteMethodEntry, {len(methods)}> Entries{{{{\n"]
    for m in methods:
        c.append(f"    {{{m['number']}, {c_string(m['name'])}, {c_string(m['params_text'])}, {c_string(m['result'])}}},\n")
    c.append("}};\n}  // namespace\n\n")
    c.append(f"const std::array<RemoteMethodEntry, {len(methods)}>& {cls}::Catalog() {{ return Entries; }}\n\n")
    c.append(f"{cls}::{cls}(TDBXConnection* ADBXConnection) : TDSAdminClient(ADBXConnection) {{}}\n\n")
    c.append(f"{cls}::{cls}(TDBXConnection* ADBXConnection, bool AInstanceOwner)\n"
             f"    : TDSAdminClient(ADBXConnection, AInstanceOwner) {{}}\n\n")
    c.append(f"{cls}::~{cls}() {{\n")
    for m in methods:
        c.append(f"  F{m['name']}Command.reset();\n")
    c.append("}\n")
    for m in methods:
        c.append(f"\n{signature(m).replace(m['name'] + '(', cls + '::' + m['name'] + '(', 1)} {{\n")
        for _, cpp, ptype, direction in m["params"]:
            if direction == "out" and ptype == "string":
                c.append(f"  {cpp}.clear();\n")
            elif direction == "out" and ptype == "OleVariant":
                c.append(f"  {cpp} = Variant();\n")
        c.append(f"  TDBXCommand& command = PreparedCommand(F{m['name']}Command, "
                 f"{c_string(server_class + '.' + m['name'])});\n")
        for ordinal, (_, cpp, ptype, direction) in enumerate(m["params"]):
            if direction != "out":
                c.append(f"  command.Parameters().Parameter({ordinal}).Value().{SETTERS[ptype]}({cpp});\n")
        c.append("  command.ExecuteUpdate();\n")
        for ordinal, (_, cpp, ptype, direction) in enumerate(m["params"]):
            if direction != "in":
                c.append(f"  {cpp} = command.Parameters().Parameter({ordinal}).Value().{RESULT_GETTERS[ptype]};\n")
        if m["result"] != "none":
            c.append(f"  return command.Parameters().Parameter({len(m['params'])}).Value()."
                     f"{RESULT_GETTERS[m['result']]};\n")
        c.append("}\n")
    c.append("\n}  // namespace qen\n")

    for name, parts in ((f"{header_name}.h", h), (f"{header_name}.cpp", c)):
        path = os.path.join(out_dir, name)
        text = "".join(parts)
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()
