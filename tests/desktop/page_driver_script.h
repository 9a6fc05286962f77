// The page driver's script: finds the page's controls by role and accessible
// name, as assistive technology would (explicit roles first, then the
// implicit roles of the elements the page uses), and sets a field's value as
// typing would. Run in a page, it defines `window.__driver` once and answers
// "ok". Shared by the window tests' PageDriver and the window's page benches.
#pragma once

#include <string>

namespace tolvex::testing {

// Defines `window.__driver` where the page has none yet; answers nothing, so
// a script can begin with it and go on to its own work in the same call.
inline constexpr const char* kPageDriverDefine = R"JS(
if (!window.__driver) {
  const implicit = (el) => {
    const tag = el.tagName.toLowerCase();
    if (tag === 'button') return 'button';
    if (tag === 'a' && el.hasAttribute('href')) return 'link';
    if (tag === 'nav') return 'navigation';
    if (tag === 'main') return 'main';
    if (tag === 'select') return 'combobox';
    if (tag === 'textarea') return 'textbox';
    if (tag === 'ul' || tag === 'ol') return 'list';
    if (tag === 'li') return 'listitem';
    if (/^h[1-6]$/.test(tag)) return 'heading';
    if (tag === 'section' && (el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby'))) return 'region';
    if (tag === 'form' && (el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby'))) return 'form';
    if (tag === 'input') {
      const type = (el.getAttribute('type') || 'text').toLowerCase();
      if (type === 'checkbox') return 'checkbox';
      if (type === 'radio') return 'radio';
      if (['text', 'search', 'email', 'url', 'tel', ''].includes(type)) return 'textbox';
      // No ARIA role; named here so a test can still find it by its label.
      if (type === 'password') return 'password';
    }
    return '';
  };
  const roleOf = (el) => el.getAttribute('role') || implicit(el);
  const squash = (text) => (text || '').replace(/\s+/g, ' ').trim();
  const nameOf = (el) => {
    if (el.hasAttribute('aria-label')) return squash(el.getAttribute('aria-label'));
    if (el.hasAttribute('aria-labelledby'))
      return squash(el.getAttribute('aria-labelledby').split(/\s+/).map((id) => document.getElementById(id)?.textContent || '').join(' '));
    const tag = el.tagName.toLowerCase();
    if (['input', 'select', 'textarea'].includes(tag)) {
      const label = el.closest('label') || (el.id && document.querySelector(`label[for="${el.id}"]`));
      if (label) {
        const copy = label.cloneNode(true);
        copy.querySelectorAll('input, select, textarea').forEach((c) => c.remove());
        return squash(copy.textContent);
      }
      return squash(el.getAttribute('placeholder') || el.getAttribute('title'));
    }
    return squash(el.textContent);
  };
  const visible = (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  // A name given as text matches whole; one given as a RegExp by its pattern.
  const named = (el, name) => (name instanceof RegExp ? name.test(nameOf(el)) : nameOf(el) === name);
  const find = (role, name, withinRole, withinName) => {
    let root = document;
    if (withinRole) {
      root = Array.from(document.querySelectorAll('*')).find((el) => visible(el) && roleOf(el) === withinRole && named(el, withinName));
      if (!root) return null;
    }
    return Array.from(root.querySelectorAll('*')).find((el) => visible(el) && roleOf(el) === role && named(el, name)) || null;
  };
  const setValue = (el, value) => {
    const proto = Object.getPrototypeOf(el);
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  window.__driver = { find, setValue };
}
)JS";

inline const std::string kPageDriverScript = std::string(kPageDriverDefine) + "return 'ok';\n";

}  // namespace tolvex::testing
