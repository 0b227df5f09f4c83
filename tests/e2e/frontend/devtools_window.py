"""Reading the bundled DevTools front end from inside its window (WebDriver switched to it): its
connection to the page, the Elements panel, and evaluations through the front end's own connection,
the one its console uses. Every wait is bounded.
"""
from page_driver import wait_for

CONNECT_SECONDS = 60  # the front end's ~800 modules, parsed by WebKit under Xvfb
PANEL_SECONDS = 20

# The front end has its connection to the page once its page target exists.
TARGET_READY_SCRIPT = """
const done = arguments[0];
import(new URL('./core/sdk/sdk.js', location.href).href)
  .then((sdk) => done(Boolean(sdk.TargetManager.TargetManager.instance().primaryPageTarget())), () => done(false));
"""
# The text of the Elements panel's DOM tree; it lives in shadow roots.
ELEMENTS_TREE_SCRIPT = r"""
function deepAll(root, selector, out) {
  root.querySelectorAll(selector).forEach((e) => out.push(e));
  root.querySelectorAll('*').forEach((e) => { if (e.shadowRoot) deepAll(e.shadowRoot, selector, out); });
  return out;
}
return deepAll(document, '.elements-tree-outline', []).map((tree) => tree.textContent).join('\n');
"""
EVALUATE_SCRIPT = """
const [expression, done] = arguments;
(async () => {
  const sdk = await import(new URL('./core/sdk/sdk.js', location.href).href);
  const target = sdk.TargetManager.TargetManager.instance().primaryPageTarget();
  const answer = await target.runtimeAgent().invoke_evaluate({expression, returnByValue: true});
  done({value: answer.result ? answer.result.value : null, error: answer.getError() ?? null});
})().catch((error) => done({error: String(error)}));
"""


def wait_connected(app):
    wait_for(lambda: app.execute_async(TARGET_READY_SCRIPT), timeout=CONNECT_SECONDS, interval=0.5,
             what="the front end's connection to the page")


def wait_elements_text(app, text):
    """Waits until the Elements panel's DOM tree shows `text`."""
    wait_for(lambda: text in app.execute(ELEMENTS_TREE_SCRIPT), timeout=PANEL_SECONDS, interval=0.5,
             what=f"{text!r} in the Elements panel")


def evaluate(app, expression):
    """{"value": ..., "error": None} as the page answered."""
    return app.execute_async(EVALUATE_SCRIPT, expression)
