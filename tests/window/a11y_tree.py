#!/usr/bin/python3
"""Reads the accessibility tree of a running program over AT-SPI, as a
screen reader reads it, and prints a part of it as JSON.

    a11y_tree.py PID [--attr KEY=VALUE | --role ROLE | --focused] [--all] [--depth N]

The program is the one whose process is PID; its web content, served by
another process, hangs under its window, and the part read is that
document. Without a selector it is the document itself; --attr picks the
nodes with that attribute (id=keys, tag=summary), --role those of that role
("push button"), --focused the one with the focus. The first match is
printed, or with --all a list of every match in document order (a match's
own subtree is not searched further); null or [] when nothing matches.
--depth limits how deep children are read (0: the node alone; all without).
Each node is {role, name, states, attributes, actions, text, children}; text
is the node's own text with the places of its child objects left out, null
for a node without text.
"""
import json
import sys

import pyatspi

OBJECT = '\ufffc'  # where a node's text holds a child object


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount).replace(OBJECT, '').strip()


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node, depth):
    children = []
    if depth != 0:
        children = [describe(c, depth - 1) for c in node if c is not None]
    return {
        'role': node.getRoleName(),
        'name': node.name,
        'states': sorted(pyatspi.stateToString(s) for s in node.getState().getStates()),
        'attributes': node.get_attributes() or {},
        'actions': actions_of(node),
        'text': text_of(node),
        'children': children,
    }


def find(node, matches, every):
    """The nodes under `node` that match, in document order: the first, or
    with `every` all of them (a match's own subtree is not searched)."""
    if matches(node):
        return [node]
    found = []
    for child in node:
        if child is None:
            continue
        found += find(child, matches, every)
        if found and not every:
            break
    return found


def matcher(options):
    if '--attr' in options:
        key, _, value = options['--attr'].partition('=')
        return lambda n: (n.get_attributes() or {}).get(key) == value
    if '--role' in options:
        return lambda n: n.getRoleName() == options['--role']
    if '--focused' in options:
        # The document itself keeps the focused state while an element in
        # it has the focus.
        return lambda n: n.getState().contains(pyatspi.STATE_FOCUSED) and n.getRole() != pyatspi.ROLE_DOCUMENT_WEB
    return lambda n: True


def main(argv):
    pid = int(argv[1])
    flags = {'--focused', '--all'}
    options = {}
    rest = argv[2:]
    while rest:
        if rest[0] in flags:
            options[rest.pop(0)] = True
        else:
            options[rest[0]] = rest[1]
            rest = rest[2:]
    depth = int(options.get('--depth', -1))
    every = '--all' in options
    app = app_of(pid)
    documents = find(app, lambda n: n.getRole() == pyatspi.ROLE_DOCUMENT_WEB, False) if app else []
    nodes = find(documents[0], matcher(options), every) if documents else []
    found = [describe(n, depth) for n in nodes]
    print(json.dumps(found if every else (found[0] if found else None), ensure_ascii=False))


if __name__ == '__main__':
    main(sys.argv)
