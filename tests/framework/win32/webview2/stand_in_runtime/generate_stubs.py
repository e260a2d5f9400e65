#!/usr/bin/env python3
"""Writes the stand-in runtime's default objects: for each interface named, a class that
implements every method of the interface and of its bases (IUnknown aside) by reporting
an unimplemented method and returning E_NOTIMPL. The hand-written objects derive from
these and override what the window uses.

    generate_stubs.py HEADER OUTPUT INTERFACE...
"""
import re
import sys

INTERFACE = re.compile(r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n    \};',
                       re.S)
METHOD = re.compile(r'virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;', re.S)
COMMENT = re.compile(r'/\*.*?\*/', re.S)


def parameters(text):
    text = ' '.join(COMMENT.sub('', text).split())
    if not text or text == 'void':
        return ''
    return ', '.join('[[maybe_unused]] ' + p.strip() for p in text.split(','))


def main():
    header, output, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(header, encoding='utf-8') as f:
        source = f.read()
    interfaces = {}
    for name, base, body in INTERFACE.findall(source):
        methods = [(m, parameters(p)) for m, p in METHOD.findall(COMMENT.sub('', body))]
        interfaces.setdefault(name, (base, methods))
    lines = ['// Generated from the WebView2 header by generate_stubs.py; do not edit.', '#pragma once', '',
             '#include <WebView2.h>', '', '#include "stand_in_runtime/fault.h"', '',
             'namespace velmo::stand_in {', '']
    for name in wanted:
        if name not in interfaces:
            sys.exit(f'generate_stubs.py: no interface {name} in {header}')
        chain = []
        current = name
        while current in interfaces:
            chain.append(current)
            current = interfaces[current][0]
        if current != 'IUnknown':
            sys.exit(f'generate_stubs.py: {name} does not lead to IUnknown')
        lines.append(f'class Stub{name} : public {name} {{')
        lines.append(' public:')
        for interface in reversed(chain):
            for method, params in interfaces[interface][1]:
                lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({params}) override {{')
                lines.append(f'    return unimplemented("{interface}::{method}");')
                lines.append('  }')
        lines.append('};')
        lines.append('')
    lines.append('}  // namespace velmo::stand_in')
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
