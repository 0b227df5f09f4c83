"""Reads the pairing QR code off the window's canvas, as the phone's camera does (Debian's zbar)."""
QUIET_ZONE = 20  # pixels of white around the code, as the modal's white box gives it


def zbar_missing():
    """Why the QR code cannot be read here, or None."""
    try:
        import zbar  # noqa: F401
    except ImportError as error:
        return f"python3-zbar is not installed: {error}"
    return None


def read_qr(canvas):
    """The text of the one QR code in `canvas` ({width, height, rows} of "1" dark and "0" light
    pixels), or None when none can be read."""
    import zbar

    width = canvas["width"] + 2 * QUIET_ZONE
    blank = b"\xff" * width
    lines = [blank] * QUIET_ZONE
    for row in canvas["rows"]:
        pixels = bytes(0 if pixel == "1" else 0xFF for pixel in row)
        lines.append(b"\xff" * QUIET_ZONE + pixels + b"\xff" * QUIET_ZONE)
    lines += [blank] * QUIET_ZONE
    image = zbar.Image(width, len(lines), "Y800", b"".join(lines))
    scanner = zbar.ImageScanner()
    scanner.scan(image)
    texts = [symbol.data for symbol in image.symbols if str(symbol.type) == "QRCODE"]
    return texts[0] if len(texts) == 1 else None
