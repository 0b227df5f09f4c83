"""What the phone's package manager reads from an APK before installing it: the manifest element's
package, versionCode and versionName and the uses-sdk levels, decoded from the compiled
AndroidManifest.xml.

A file that is no zip, has no manifest or whose manifest is not binary XML raises ApkError, which
`pm install` reports as a parse failure.
"""
import io
import struct
import zipfile

XML_CHUNK = 0x0003
STRING_POOL_CHUNK = 0x0001
START_ELEMENT_CHUNK = 0x0102
UTF8_FLAG = 0x100
TYPE_STRING = 0x03
TYPE_INT_DEC = 0x10
TYPE_INT_HEX = 0x11
NO_INDEX = 0xFFFFFFFF
MAX_MANIFEST_BYTES = 4 * 1024 * 1024


class ApkError(ValueError):
    pass


def manifest_facts(apk: bytes) -> dict:
    """{"package", "versionCode", "versionName", "minSdk", "targetSdk"} of an APK's manifest: texts, the
    version name "" and the SDK levels None when the manifest leaves them out."""
    data = _manifest_bytes(apk)
    if len(data) < 8 or struct.unpack_from("<H", data)[0] != XML_CHUNK:
        raise ApkError("AndroidManifest.xml is not binary XML")
    strings: list[str] = []
    elements = []
    offset = struct.unpack_from("<H", data, 2)[0]
    while offset + 8 <= len(data):
        kind, header_size, size = struct.unpack_from("<HHI", data, offset)
        if size < 8 or offset + size > len(data):
            raise ApkError(f"chunk of {size} bytes at {offset} runs past the end")
        if kind == STRING_POOL_CHUNK:
            strings = _string_pool(data[offset:offset + size])
        elif kind == START_ELEMENT_CHUNK:
            elements.append(_element(data[offset:offset + size], header_size, strings))
        offset += size
    if not elements or elements[0][0] != "manifest":
        raise ApkError(f"the root element is {elements[0][0] if elements else None!r}, not manifest")
    manifest = elements[0][1]
    if not manifest.get("package"):
        raise ApkError("the manifest names no package")
    sdk = next((values for name, values in elements if name == "uses-sdk"), {})
    min_sdk = sdk.get("minSdkVersion")
    target_sdk = sdk.get("targetSdkVersion", min_sdk)
    return {"package": manifest["package"], "versionCode": manifest.get("versionCode") or "0",
            "versionName": manifest.get("versionName") or "",
            "minSdk": int(min_sdk) if min_sdk and min_sdk.isdigit() else None,
            "targetSdk": int(target_sdk) if target_sdk and target_sdk.isdigit() else None}


def _manifest_bytes(apk: bytes) -> bytes:
    try:
        with zipfile.ZipFile(io.BytesIO(apk)) as archive:
            info = archive.getinfo("AndroidManifest.xml")
            if info.file_size > MAX_MANIFEST_BYTES:
                raise ApkError("AndroidManifest.xml is too large")
            return archive.read(info)
    except (zipfile.BadZipFile, KeyError, EOFError) as error:
        raise ApkError(f"not an APK: {error}") from error


def _string_pool(chunk: bytes) -> list[str]:
    count, _styles, flags, strings_start = struct.unpack_from("<IIII", chunk, 8)
    header_size = struct.unpack_from("<H", chunk, 2)[0]
    if header_size + 4 * count > len(chunk):
        raise ApkError("string pool offsets run past the chunk")
    offsets = struct.unpack_from(f"<{count}I", chunk, header_size)
    return [_pool_string(chunk, strings_start + at, flags & UTF8_FLAG) for at in offsets]


def _pool_string(chunk: bytes, at: int, utf8: int) -> str:
    try:
        if utf8:
            at += 2 if chunk[at] & 0x80 else 1  # the length in UTF-16 units
            length = chunk[at]
            if length & 0x80:
                length = ((length & 0x7F) << 8) | chunk[at + 1]
                at += 1
            return chunk[at + 1:at + 1 + length].decode("utf-8")
        length = struct.unpack_from("<H", chunk, at)[0]
        if length & 0x8000:
            length = ((length & 0x7FFF) << 16) | struct.unpack_from("<H", chunk, at + 2)[0]
            at += 2
        return chunk[at + 2:at + 2 + 2 * length].decode("utf-16-le")
    except (IndexError, struct.error, UnicodeDecodeError) as error:
        raise ApkError(f"bad string at {at}: {error}") from error


def _element(chunk: bytes, header_size: int, strings: list) -> tuple[str, dict]:
    """(name, {attribute name: value as text}) of a start element."""
    def text(index: int) -> str | None:
        if index == NO_INDEX:
            return None
        if index >= len(strings):
            raise ApkError(f"string index {index} out of range")
        return strings[index]

    if header_size + 20 > len(chunk):
        raise ApkError("element header runs past the chunk")
    _ns, name, attribute_start, attribute_size, count = struct.unpack_from("<IIHHH", chunk, header_size)
    values = {}
    for i in range(count):
        at = header_size + attribute_start + i * attribute_size
        if at + 20 > len(chunk):
            raise ApkError("attributes run past the element")
        _ns, key, raw, _size, _res0, kind, value = struct.unpack_from("<IIIHBBI", chunk, at)
        if kind == TYPE_STRING:
            values[text(key)] = text(value)
        elif kind in (TYPE_INT_DEC, TYPE_INT_HEX):
            values[text(key)] = str(value)
        else:
            values[text(key)] = text(raw)
    return text(name), values
