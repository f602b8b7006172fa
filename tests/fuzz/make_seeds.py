#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/) from the inputs the unit tests
use, so that fuzzing starts from the cases the tests already know. Run it again after adding test
cases worth fuzzing from; the files are named by content, so rerunning adds only new ones."""

import hashlib
import json
import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

# Percent decoding and UTF-8 repair (tests/base/url_test.cpp).
PERCENT = [
    b"plugin%3Atest%7Cecho", b"a b+c", b"%41%4a%4A", b"100%", b"%G1%2", b"caf%C3%A9",
    b"%F0%9F%8E%B5", b"%FF", b"%C3", b"%C3x", b"%C0%AF", b"%ED%A0%80", b"caf\xc3\xa9", b"a\x80z",
    b"%00", b"plugin:path%7Cnormalize",
]

# URLs (tests/base/url_test.cpp, origins and page URLs of the bridge tests).
URLS = [
    b"HTTPS://Example.COM:8443/a%20b?q=1#top", b"orrin://localhost", b"", b"/relative",
    b"1http://a", b"http://exa mple.com/", b"https://app.cadenzo.example/", b"ipc://localhost/",
    b"http://[::1]:8080/x?y#z", b"http://127.0.0.1:65536/", b"data:text/plain,hi", b"about:blank",
    b"http://[v1.fe]/", b"file:///home/a%2Fb",
]

# Accelerators (tests/commands/accelerator_test.cpp).
ACCELERATORS = [
    "CmdOrCtrl+Shift+Z", " shift + alt + k ", "\u3000Shift+Alt+K\u00a0", "Alt+Shift+Alt+K", "F12",
    "f24", "Alt+Up", "Option+ArrowDown", "Super+KeyQ", "Command+Digit7", "Cmd+Num3",
    "CommandOrControl+Numpad0", "CmdOrControl+`", "Ctrl+\\", "Ctrl+BracketRight",
    "Ctrl+NumpadEqual", "Ctrl+NumDecimal", "Space", "NumpadEnter", "Tab", "Esc", "PageDown",
    "+K", "\u0131nsert", "Cmd+CapsLock", "NumLock", "VolumeUp", "volumemute", "K+Shift", "Ctrl++",
    "Ctrl+ +K", "", "   \t ", "Ctrl+Pause", "F25", "Hyper+K",
]

# Posted messages (tests/bridge/transports_test.cpp).
MESSAGES = [
    '{"cmd":"plugin:app|name","callback":1,"error":4294967295,"payload":{"a":1},'
    '"options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"__ORRIN_INVOKE_KEY__":"k"}',
    '{"cmd":"c","callback":1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k",'
    '"options":{"headers":{"Bad Name":"v"}}}',
    '{"cmd":"c","callback":1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k",'
    '"options":{"headers":{"X":"line\\nbreak"}}}',
    '{"cmd":"c","callback":4294967296,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k"}',
    '{"cmd":"c","callback":-1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k"}',
    '{"cmd":"c","callback":1,"error":2,"__ORRIN_INVOKE_KEY__":"k"}',
    '{"cmd":"c","callback":1,"error":2,"payload":1}',
    '{"cmd":"plugin:path|join","callback":3,"error":4,"payload":{"paths":["a","b"]},'
    '"options":null,"__ORRIN_INVOKE_KEY__":"key"}',
    "{",
]


def scheme_request(url="ipc://localhost/plugin%3Aapp%7Cname", headers=None, body=b"{}"):
    if headers is None:
        headers = [("Content-Type", "application/json"), ("Orrin-Invoke-Key", "key"),
                   ("Origin", "orrin://localhost"), ("Orrin-Callback", "12"),
                   ("Orrin-Error", "13")]
    head = url + "\n" + "".join(f"{name}: {value}\n" for name, value in headers if value is not None)
    return head.encode() + b"\n" + body


def with_header(name, value):
    base = [("Content-Type", "application/json"), ("Orrin-Invoke-Key", "key"),
            ("Origin", "orrin://localhost"), ("Orrin-Callback", "12"), ("Orrin-Error", "13")]
    return [(n, value if n == name else v) for n, v in base]


# Scheme requests (tests/bridge/transports_test.cpp): the valid request and each header case.
SCHEME = [scheme_request(), scheme_request(body=b'{"a":[1,2,{"b":null}]}'),
          scheme_request(url="ipc://localhost/plugin:path|join?x#y", body=b'{"paths":["a"]}')]
for name, value in [
        ("Content-Type", "Application/JSON"), ("Content-Type", "application/json; charset=utf-8"),
        ("Content-Type", "text/plain"), ("Content-Type", " Text/Plain\t"),
        ("Content-Type", 'Text/Plain;A="b;c"'), ("Content-Type", "application/octet-streamx"),
        ("Content-Type", "text/plain;"), ("Content-Type", 'text/plain; a="open'),
        ("Content-Type", "not a type"), ("Content-Type", "application/"),
        ("Content-Type", "application/octet-stream"), ("Content-Type", None),
        ("Orrin-Invoke-Key", None), ("Origin", None), ("Origin", "null"),
        ("Orrin-Callback", "+12"), ("Orrin-Callback", "4294967295"),
        ("Orrin-Callback", "4294967296"), ("Orrin-Callback", "-1"), ("Orrin-Callback", "12a"),
        ("Orrin-Callback", ""), ("Orrin-Callback", "+"), ("Orrin-Error", None),
        ("Orrin-Error", "x")]:
    SCHEME.append(scheme_request(headers=with_header(name, value)))
SCHEME.append(scheme_request(headers=with_header("Content-Type", "application/octet-stream"),
                             body=bytes(range(256))))

# Module arguments: "<command>\n<body>" (tests/commands/modules_test.cpp, tests/bridge/events_test.cpp).
PATH_ARGS = [
    ("normalize", '{"path":"a/b/../c"}'), ("normalize", '{"path":"/a/./b//c/"}'),
    ("normalize", '{"path":".."}'), ("normalize", "{}"), ("join", '{"paths":["a","","b"]}'),
    ("join", '{"paths":["a","/b"]}'), ("join", '{"paths":"a"}'), ("join", '{"paths":[]}'),
    ("resolve", '{"paths":["/a","../../b"]}'), ("resolve", '{"paths":["x"]}'),
    ("dirname", '{"path":"/a/b/"}'), ("dirname", '{"path":"/"}'),
    ("extname", '{"path":"/a/b.tar.gz"}'), ("extname", '{"path":"/a/.profile"}'),
    ("basename", '{"path":"/a/b.txt","ext":"txt"}'), ("basename", '{"path":"/a/.."}'),
    ("is_absolute", '{"path":"/x"}'), ("resolve_directory", '{"directory":21}'),
    ("resolve_directory", '{"directory":1,"path":"x.mp3"}'),
    ("resolve_directory", '{"directory":11,"path":"../a/./b"}'),
    ("resolve_directory", '{"directory":11,"path":"/a"}'),
    ("resolve_directory", '{"directory":65536}'), ("resolve_directory", '{"directory":"18"}'),
]
IMAGE_ARGS = [
    ("new", '{"rgba":[255,0,0,255],"width":1,"height":1}'), ("new", '{"rgba":[1,2,3],"width":1,"height":1}'),
    ("new", '{"rgba":[256],"width":1,"height":1}'), ("new", '{"rgba":[1],"width":-1,"height":1}'),
    ("new", '{"rgba":[1],"width":1.5,"height":1}'), ("new", '{"rgba":[1],"width":1}'),
    ("size", '{"rid":1}'), ("rgba", '{"rid":1}'), ("rgba", '{"rid":4294967296}'),
    ("size", '"icon.png"'), ("size", "[137,80]"),
]
RESOURCES_ARGS = [("close", '{"rid":1}'), ("close", '{"rid":4294967296}'), ("close", '{"rid":-1}'),
                  ("close", "{}")]
EVENT_ARGS = [
    ("listen", '{"event":"e","target":{"kind":"Any"},"handler":7}'),
    ("listen", '{"event":"orrin://resize","target":{"kind":"WebviewWindow","label":"main"},"handler":1}'),
    ("listen", '{"event":"a b","target":{"kind":"Any"},"handler":7}'),
    ("listen", '{"event":"e","target":{"kind":"Window"},"handler":7}'),
    ("listen", '{"event":"e","target":{"kind":"window","label":"main"},"handler":7}'),
    ("listen", '{"event":"e","target":"Any","handler":7}'),
    ("unlisten", '{"event":"e","eventId":1}'), ("unlisten", '{"event":"e","eventId":-1}'),
    ("emit", '{"event":"e","payload":{"k":[1]}}'), ("emit", '{"event":"a.b","payload":null}'),
    ("emit", '{"event":"Ereignis_\u00e4\u00f6\u00fc"}'),
    ("emit_to", '{"target":{"kind":"AnyLabel","label":"a \\"q\\""},"event":"e","payload":"x"}'),
    ("emit_to", '{"target":{"label":"x","kind":"App"},"event":"e","payload":[1,2]}'),
]

# Menu descriptions: item descriptions, lists of them and the options of `new`
# (tests/commands/menu_test.cpp, tests/app/menu_module_test.cpp).
MENUS = [
    '[7, "Check"]', '[7]', '[1, "Menu"]', '"Copy"', '{"text": "Open"}',
    '{"text": "Dark mode", "checked": false}', '{"text": "Tools", "items": [], "icon": "Add"}',
    '{"text": "Tools", "items": [{"text": "A"}, {"item": "Separator"}, [2, "Submenu"]]}',
    '{"text": "Tools", "icon": {"rgba": [1,2,3,4], "width": 1, "height": 1}}',
    '{"text": "Tools", "icon": "not-a-system-name"}', '{"item": "Copy", "text": "Copy Link"}',
    '{"item": {"About": null}}',
    '{"item": {"About": {"name": "X", "version": "1", "authors": ["a"], "icon": 4}}}',
    '{"text": "X", "handler": "__CHANNEL__:12", "accelerator": "CmdOrCtrl+Shift+Z", "enabled": null}',
    '{"text": "Tools", "items": [{"bad": 1}]}', '{"text": "X", "enabled": "yes"}',
    '[{"text": "a", "id": "x"}, {"text": "b", "id": "x"}]',
    '{"id": "m", "text": "T", "items": [{"text": "S", "items": [{"text": "T", "items": []}]}]}',
    '{"text": "C&lose", "accelerator": "Cmd+CapsLock", "checked": true, "icon": true}',
    '{"item": "Quit", "text": "Bye", "checked": true, "accelerator": "Ctrl+Q"}',
]

def write(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode()
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def args(pairs):
    return [f"{command}\n{body}" for command, body in pairs]


write("percent_decode_fuzzer", PERCENT)
write("url_fuzzer", URLS)
write("accelerator_fuzzer", ACCELERATORS)
write("message_fuzzer", MESSAGES)
write("scheme_request_fuzzer", SCHEME)
write("path_args_fuzzer", args(PATH_ARGS))
write("image_args_fuzzer", args(IMAGE_ARGS))
write("resources_args_fuzzer", args(RESOURCES_ARGS))
write("event_args_fuzzer", args(EVENT_ARGS))
write("menu_description_fuzzer", MENUS)
