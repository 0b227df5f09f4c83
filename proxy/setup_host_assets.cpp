#include <cstdint>
#include <string>

#include "proxy/setup_host.hpp"

namespace tessavo::proxy {

namespace {

const char kSetupPage[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tessavo proxy setup</title>
<style>
body{font-family:-apple-system,system-ui,sans-serif;margin:0;background:#f4f5f7;color:#1d2330}
main{max-width:34rem;margin:2rem auto;padding:1.5rem;background:#fff;border-radius:12px;box-shadow:0 2px 10px #0001}
h1{font-size:1.4rem;margin-top:0}
dl{display:grid;grid-template-columns:auto 1fr;gap:.4rem 1rem}
dt{color:#667}
dd{margin:0;font-weight:600;font-family:ui-monospace,monospace}
#status{padding:.6rem .8rem;border-radius:8px;background:#eef}
#status.ok{background:#e3f7e8}
#status.fail{background:#fde8e8}
a.button{display:inline-block;margin-top:1rem;padding:.7rem 1.2rem;border-radius:8px;background:#2f5bea;color:#fff;text-decoration:none}
</style>
</head>
<body>
<main>
<h1>Tessavo proxy</h1>
<dl>
<dt>Proxy IP</dt><dd id="proxy-host">__PROXY_HOST__</dd>
<dt>Port</dt><dd id="proxy-port">__PROXY_PORT__</dd>
</dl>
<p id="status">Checking the secure connection&hellip;</p>
<p>Install the root certificate so that this device trusts the proxy, then enable full trust for it.</p>
<a class="button" id="download" href="/install_certificate">Download certificate</a>
</main>
<script>
(function () {
  var link = document.getElementById('download');
  link.href = '/install_certificate?cb=' + Date.now();
  var status = document.getElementById('status');
  var controller = typeof AbortController === 'function' ? new AbortController() : null;
  var timer = setTimeout(function () { if (controller) controller.abort(); }, 5000);
  fetch('https://__CHECK_HOST__/?cb=' + Date.now(), {cache: 'no-store', signal: controller ? controller.signal : undefined})
    .then(function (response) { return response.text(); })
    .then(function (text) {
      clearTimeout(timer);
      if (text.trim() === 'ok') {
        status.className = 'ok';
        status.textContent = 'Connected: secure traffic passes through the proxy.';
      } else {
        throw new Error('unexpected answer');
      }
    })
    .catch(function () {
      clearTimeout(timer);
      status.className = 'fail';
      status.textContent = 'Connected over HTTP, but the certificate is not trusted yet.';
    });
})();
</script>
</body>
</html>
)HTML";

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One 32-bit BMP image of an ICO: a blue disc on transparent ground.
std::string icon_image(int size) {
  std::string out;
  put_u32(out, 40);
  put_u32(out, static_cast<std::uint32_t>(size));
  put_u32(out, static_cast<std::uint32_t>(size * 2));  // colour and mask heights together
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  double centre = (size - 1) / 2.0;
  double radius = size / 2.0 - 0.5;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double dx = x - centre, dy = y - centre;
      bool inside = dx * dx + dy * dy <= radius * radius;
      out.push_back(static_cast<char>(0xea));  // B
      out.push_back(static_cast<char>(0x5b));  // G
      out.push_back(static_cast<char>(0x2f));  // R
      out.push_back(static_cast<char>(inside ? 0xff : 0x00));
    }
  }
  int mask_row = ((size + 31) / 32) * 4;
  out.append(static_cast<std::size_t>(mask_row * size), '\0');
  return out;
}

std::string build_icon() {
  const int sizes[] = {16, 32, 48};
  std::string images[3];
  for (int i = 0; i < 3; ++i) images[i] = icon_image(sizes[i]);
  std::string out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, 3);
  std::uint32_t offset = 6 + 16 * 3;
  for (int i = 0; i < 3; ++i) {
    out.push_back(static_cast<char>(sizes[i]));
    out.push_back(static_cast<char>(sizes[i]));
    out.push_back(0);
    out.push_back(0);
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<std::uint32_t>(images[i].size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out += image;
  return out;
}

}  // namespace

const std::string& setup_page_template() {
  static const std::string page(kSetupPage);
  return page;
}

const std::string& setup_icon() {
  static const std::string icon = build_icon();
  return icon;
}

}  // namespace tessavo::proxy
