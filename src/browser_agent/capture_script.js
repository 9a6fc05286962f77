(() => {
  // Most texts are already normal (words between single spaces): those are
  // kept as they are rather than copied.
  const abnormalSpace = /[^\S ]| {2}|^ | $/;
  const normalizeText = (value) => {
    const text = String(value == null ? "" : value);
    return abnormalSpace.test(text) ? text.replace(/\s+/g, " ").trim() : text;
  };
  const htmlNamespace = "http://www.w3.org/1999/xhtml";
  const canCheckVisibility = typeof Element.prototype.checkVisibility === "function";

  // Layout does not change while the script reads, so each element's
  // rectangle is taken once.
  const rects = new WeakMap();
  const rectOf = (element) => {
    let rect = rects.get(element);
    if (rect === undefined) {
      rect = element.getBoundingClientRect();
      rects.set(element, rect);
    }
    return rect;
  };

  // innerText walks the render tree afresh on every call, which makes it
  // most of a capture's time. An element whose one rendered child holds all
  // its text (a body or a wrapper around the page, a list item around its
  // link) reads as that child, so a large tree is not walked once per
  // wrapper. Children that show no text of their own (line breaks, images,
  // form fields), children that are not rendered and blank text beside it
  // change nothing once the text is normalised.
  const plainBoxTags = new Set([
    "A", "ABBR", "ADDRESS", "ARTICLE", "ASIDE", "B", "BDI", "BDO", "BLOCKQUOTE", "BUTTON", "CITE", "CODE", "DD", "DEL",
    "DFN", "DIV", "DL", "DT", "EM", "FIGCAPTION", "FIGURE", "FOOTER", "FORM", "H1", "H2", "H3", "H4", "H5", "H6",
    "HEADER", "HGROUP", "I", "INS", "KBD", "LABEL", "LI", "MAIN", "MARK", "NAV", "OL", "P", "PRE", "Q", "S", "SAMP",
    "SECTION", "SMALL", "SPAN", "STRONG", "SUB", "SUP", "TIME", "U", "UL", "VAR",
  ]);
  const silentTags = new Set(["BR", "WBR", "IMG", "INPUT"]);
  const unrenderedTags = new Set(["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "LINK", "META"]);
  const nonBlank = /\S/;
  const isHtml = (element) => element.namespaceURI === htmlNamespace;
  const soleChildText = (element) => {
    let sole = null;
    let unrendered = null;
    let blank = false;
    for (let node = element.firstChild; node; node = node.nextSibling) {
      const type = node.nodeType;
      if (type === 1) {
        if (!isHtml(node)) return undefined;
        const tag = node.tagName;
        if (silentTags.has(tag)) continue;
        if (unrenderedTags.has(tag)) {
          (unrendered || (unrendered = [])).push(node);
          continue;
        }
        if (sole) return undefined;
        sole = node;
      } else if (type === 3) {
        if (nonBlank.test(node.data)) return undefined;
        if (node.data) blank = true;
      } else if (type !== 8) {
        return undefined;
      }
    }
    if (!sole || !plainBoxTags.has(sole.tagName)) return undefined;
    if (unrendered) for (const child of unrendered) if (window.getComputedStyle(child).display !== "none") return undefined;
    if (!element.checkVisibility() || !sole.checkVisibility()) return undefined;
    // Masked text shows even its blanks, as bullets.
    if (blank && (window.getComputedStyle(element).webkitTextSecurity || "none") !== "none") return undefined;
    return textOf(sole);
  };
  const shortText = (element) => {
    if (!canCheckVisibility || element.nodeType !== 1 || !element.firstElementChild || !isHtml(element)) return undefined;
    return soleChildText(element);
  };

  // Each element's rendered text is read once per capture.
  const texts = new WeakMap();
  const textOf = (node) => {
    if (!node) return "";
    let text = texts.get(node);
    if (text === undefined) {
      text = shortText(node);
      if (text === undefined) text = normalizeText(node.innerText || "");
      texts.set(node, text);
    }
    return text;
  };
  const seen = new WeakMap();
  const visible = (element) => {
    let shown = seen.get(element);
    if (shown === undefined) {
      shown = isShown(element);
      seen.set(element, shown);
    }
    return shown;
  };
  // A box without area is hidden whatever its style says; a box that
  // checkVisibility finds rendered and not hidden shows.
  const visibilityOnly = { visibilityProperty: true };
  const isShown = (element) => {
    try {
      const rect = rectOf(element);
      if (!(rect.width > 0 && rect.height > 0)) return false;
      if (canCheckVisibility && element.checkVisibility(visibilityOnly)) return true;
      const style = window.getComputedStyle(element);
      return style.visibility !== "hidden" && style.display !== "none";
    } catch (_) {
      return false;
    }
  };
  const bounds = (element) => {
    const rect = rectOf(element);
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  };
  const numericStyle = (element, property) => {
    try {
      const value = parseFloat(window.getComputedStyle(element).getPropertyValue(property));
      return Number.isFinite(value) ? value : 0;
    } catch (_) {
      return 0;
    }
  };
  // The items that pass `keep`, less those whose text (from `textSelector`)
  // is empty or repeats an earlier kept one case-insensitively; at most
  // `limit`, and no item is looked at once the list is full.
  const uniqueByText = (items, textSelector, limit, keep) => {
    const keys = new Set();
    const out = [];
    const max = limit === undefined ? Infinity : limit;
    for (let i = 0; i < items.length && out.length < max; ++i) {
      const item = items[i];
      if (keep && !keep(item)) continue;
      const key = normalizeText(textSelector(item)).toLowerCase();
      if (!key || keys.has(key)) continue;
      keys.add(key);
      out.push(item);
    }
    return out;
  };
  // uniqueByText(elements, textOf) of the visible ones, less those whose text
  // is shorter than `shortest`: as lower-casing never shortens a text, an
  // element with a key shorter than that neither scores nor shares its key
  // with one that does, and its visibility need not be read.
  const uniqueByKey = (elements, shortest) => {
    const keys = new Set();
    const out = [];
    for (let i = 0; i < elements.length; ++i) {
      const element = elements[i];
      const key = textOf(element).toLowerCase();
      if (key.length < shortest || keys.has(key) || !visible(element)) continue;
      keys.add(key);
      out.push(element);
    }
    return out;
  };
  // The first `limit` elements of a list that pass the test.
  const firstPassing = (list, test, limit) => {
    const out = [];
    for (let i = 0; i < list.length && out.length < limit; ++i) if (test(list[i])) out.push(list[i]);
    return out;
  };
  const query = (selector, root) => (root || document).querySelectorAll(selector);
  const all = (selector, root) => Array.from(query(selector, root));
  const count = (selector, root) => query(selector, root).length;
  const originOf = (value) => {
    try {
      return new URL(value, location.href).origin;
    } catch (_) {
      return null;
    }
  };
  const className = (element) => String(typeof element.className === "string" ? element.className : (element.getAttribute && element.getAttribute("class")) || "");
  // The length of the texts of the elements joined by single spaces.
  const joinedLength = (elements) => {
    let total = 0;
    for (let i = 0; i < elements.length; ++i) total += textOf(elements[i]).length;
    return elements.length ? total + elements.length - 1 : 0;
  };

  const contentRegionSelector = [
    "main", "article", "[role='main']", "[role='article']", ".article", ".article-content", ".articleContent",
    ".article_body", ".articleBody", ".content", ".contentText", ".detail", ".detail-content", ".main-content",
    ".markdown", ".markdown-body", ".news-content", ".post-content", ".rich-text", "#article", "#content", "#main",
  ].join(",");

  const regionElements = uniqueByText(query(contentRegionSelector), textOf, 8, (el) => visible(el) && textOf(el).length >= 80);
  const regionFor = (element, index) => {
    const text = textOf(element);
    return {
      regionId: "region-" + index,
      role: (element.getAttribute("role") || element.tagName || "region").toLowerCase(),
      label: element.getAttribute("aria-label") || element.getAttribute("aria-labelledby") || "",
      textPreview: text.slice(0, 1200),
      truncated: text.length > 1200,
    };
  };

  const noisyAncestor =
    "nav,header,footer,aside,[role='navigation'],[role='banner'],[role='contentinfo'],[role='complementary'],[role='menu'],[role='menubar'],[role='toolbar']";
  const noisyRoles = ["navigation", "banner", "contentinfo", "complementary", "menu", "menubar", "toolbar", "search"];
  // Most pages have no such container at all.
  const anyNoisyAncestor = document.querySelector(noisyAncestor) !== null;
  const isNoisyContainer = (element) =>
    ["NAV", "HEADER", "FOOTER", "ASIDE"].includes(element.tagName) ||
    noisyRoles.includes((element.getAttribute("role") || "").toLowerCase()) ||
    (anyNoisyAncestor && element.closest(noisyAncestor) !== null);
  const linkRatio = (element, length) => {
    if (!length) return 0;
    return joinedLength(query("a", element)) / length;
  };
  const titlePart = (() => {
    const title = normalizeText(document.title);
    const cut = title.search(/[·|\-—]/);
    return cut >= 0 ? title.slice(0, cut) : title;
  })();

  const mainContentClass = /article|content|detail|markdown|post|entry|body|description/i;
  // Only a candidate scoring above 260 can be chosen, and the counted
  // penalties only lower a score: a candidate is dropped as soon as what is
  // left cannot lift it above that.
  const scoreMainContent = (element) => {
    const text = textOf(element);
    if (text.length < 120 || isNoisyContainer(element)) return null;
    const role = (element.getAttribute("role") || "").toLowerCase();
    const semantic = element.tagName === "ARTICLE" || role === "article" ? 520 : element.tagName === "MAIN" || role === "main" ? 260 : 0;
    const contentClass = mainContentClass.test(className(element)) ? 760 : 0;
    const titleBonus = titlePart && text.includes(titlePart) ? 320 : 0;
    const viewportPenalty = rectOf(element).y > window.innerHeight * 1.5 ? 260 : 0;
    const oversize = text.length > 6000 ? 700 : text.length > 3500 ? 320 : 0;
    const base = Math.min(text.length, 1600) + semantic + contentClass + titleBonus - viewportPenalty - oversize;
    if (base + 24 * 75 <= 260) return null;
    const density = Math.min(count("p,li,pre,blockquote", element), 24) * 75;
    if (base + density <= 260) return null;
    const controls = count("button,input,select,textarea", element);
    const controlPenalty = controls > 8 ? controls * 42 : controls * 18;
    if (base + density - controlPenalty <= 260) return null;
    const ratio = linkRatio(element, text.length);
    const navPenalty = ratio > 0.45 ? 1800 : ratio > 0.28 ? 1050 : ratio > 0.2 ? 520 : 0;
    // Whole numbers throughout, so the order of the sum does not matter.
    const score = base + density - navPenalty - controlPenalty;
    return score > 260 ? { element, text, score } : null;
  };

  const blockContentClass = /comment|markdown|body|description|content|article|detail|post|entry/i;
  const navigationPrefix = /^skip to content|^navigation menu|^sign in\b/i;
  const actionNoise = /sign up for free|already have an account|sign in to comment/i;
  const anyImages = document.querySelector("img,video,picture") !== null;
  // Only blocks scoring above 120 are kept: the link penalty, which is the
  // costly part, is only counted for a block that could still make it.
  const scoreTextBlock = (element) => {
    const text = textOf(element);
    if (text.length < 80 || isNoisyContainer(element)) return null;
    const contentClass = blockContentClass.test(className(element)) ? 820 : 0;
    const images = anyImages ? count("img,video,picture", element) * 120 : 0;
    const height = Math.max(rectOf(element).height, 1);
    const density = Math.min(text.length / height, 40) * 8;
    const prefixPenalty = navigationPrefix.test(text) ? 1200 : 0;
    const noisePenalty = actionNoise.test(text) ? 520 : 0;
    if (Math.min(text.length, 1200) + contentClass + images + density - prefixPenalty - noisePenalty <= 120) return null;
    const ratio = linkRatio(element, text.length);
    const linkPenalty = ratio > 0.35 ? 900 : ratio > 0.2 ? 360 : 0;
    const score = Math.min(text.length, 1200) + contentClass + images + density - linkPenalty - prefixPenalty - noisePenalty;
    return { element, text, score };
  };

  const readableBlockRole = (element) => {
    const cls = className(element);
    if (/issue|comment|discussion/i.test(cls)) return "issue_body";
    if (element.closest(".js-issue-title, .gh-header-title, .js-comment-body, .timeline-comment, [data-testid*='issue']")) return "issue_body";
    if (/markdown|doc|documentation/i.test(cls)) return "docs_section";
    if (element.tagName === "ARTICLE") return "article";
    if (element.tagName === "FORM") return "form";
    if (/card|panel|widget|metric|dashboard/i.test(cls)) return "dashboard_panel";
    if (element.tagName === "PRE" || element.tagName === "CODE") return "code";
    if (["P", "LI", "BLOCKQUOTE"].includes(element.tagName)) return "paragraph";
    return "other";
  };

  const blockSelector = [
    "article", "[role='article']", ".markdown-body", ".markdown", ".js-comment-body", ".comment-body", ".comment",
    ".timeline-comment", ".discussion", ".issue-body", ".description", ".body", ".content", ".article-content",
    ".detail-content", "p", "li", "blockquote", "pre",
  ].join(",");
  const collectReadableBlocks = (root) => {
    if (!root) return [];
    const scored = [];
    for (const element of uniqueByKey(query(blockSelector, root), 80)) {
      const candidate = scoreTextBlock(element);
      if (candidate && candidate.score > 120) scored.push(candidate);
    }
    scored.sort((a, b) => b.score - a.score);
    return scored.slice(0, 8).map((c, index) => ({
      blockId: "readable-" + index,
      role: readableBlockRole(c.element),
      text: c.text.slice(0, 1200),
      score: Math.round(c.score),
      truncated: c.text.length > 1200,
    }));
  };

  const selectMainVisibleText = () => {
    const body = document.body;
    const candidates = regionElements.slice();
    if (body) {
      const containers = query("main,article,[role='main'],[role='article'],section,div", body);
      for (let i = 0; i < containers.length && i < 1400; ++i) candidates.push(containers[i]);
    }
    const scored = [];
    for (const element of uniqueByKey(candidates, 120)) {
      const candidate = scoreMainContent(element);
      if (candidate) scored.push(candidate);
    }
    scored.sort((a, b) => b.score - a.score);
    const best = scored[0];
    if (best && best.score > 260) {
      const blocks = collectReadableBlocks(best.element);
      const text = blocks.length ? blocks.map((b) => b.text).join(" ") : best.text;
      return { text, source: best.element.tagName === "ARTICLE" ? "article" : "semantic_main", score: Math.round(best.score), blocks };
    }
    return { text: textOf(body), source: body ? "body_fallback" : "empty", score: 0, blocks: collectReadableBlocks(body) };
  };

  const inferPageType = (bodyText) => {
    const path = location.pathname.toLowerCase();
    if (/\/issues\/\d+/.test(path) || document.querySelector("[data-testid*='issue'], .js-issue-title, .gh-header-title")) return "issue";
    if (document.querySelector("article, [role='article']")) return "article";
    if (document.querySelector("form input, form textarea, form select")) return "form";
    if (document.querySelector("[class*='dashboard'], [class*='chart'], [class*='metric'], canvas, svg")) return "dashboard";
    if (/docs|documentation|guide|reference|api/.test(path) || document.querySelector(".markdown, .markdown-body, [class*='docs']")) return "docs";
    if (bodyText.length < 220 && document.querySelector("#root, #app")) return "spa";
    return "unknown";
  };

  const collectNoiseDiagnostics = (primaryLength, bodyText) => {
    const out = [];
    const b = bodyText.length;
    const n = joinedLength(query("nav,header,footer,aside,[role='navigation']"));
    const k = joinedLength(query("a"));
    const c = count("button,input,select,textarea");
    const row = (diagnosticId, kind, severity, message, score) => out.push({ diagnosticId, kind, severity, message, score });
    if (b > 0 && n / b > 0.25)
      row("noise-navigation", "navigation_noise", "warning", "Navigation/header/footer text is a significant part of the page.", Math.round((n / b) * 100));
    if (b > 0 && k / b > 0.35)
      row("noise-link-density", "link_dense_region", "warning", "The visible page is link-dense; summary may contain navigation noise.", Math.round((k / b) * 100));
    if (c > 20) row("noise-control-density", "control_dense_region", "info", "The page has many controls; it may be a dashboard or form.", c);
    if (/sign in|log in|create account|authenticat/i.test(bodyText) && primaryLength < 800)
      row("noise-auth-wall", "auth_wall", "warning", "The page may be gated by sign-in or account creation content.", 1);
    if (primaryLength < 160 && document.querySelector("#root, #app"))
      row("noise-spa-shell", "spa_shell", "warning", "The page looks like a sparse SPA shell; readable content may not be loaded yet.", primaryLength);
    return out.slice(0, 8);
  };

  const headingFor = (element, index, level) => {
    const text = textOf(element);
    return { targetId: "heading-" + index, role: "heading", level, text: text.slice(0, 240), truncated: text.length > 240 };
  };
  const collectHeadings = () => {
    // Whether any heading shows decides between the two ways, even one without text.
    let anyShown = false;
    const semantic = uniqueByText(query("h1,h2,h3,h4,h5,h6"), textOf, 80, (el) => visible(el) && (anyShown = true));
    if (anyShown) {
      return semantic.map((el, i) => headingFor(el, i, parseInt(el.tagName.slice(1), 10) || 2));
    }
    if (!document.body) return [];
    const candidates = [];
    const elements = query("body *", document.body);
    for (let i = 0; i < elements.length && i < 900; ++i) {
      const element = elements[i];
      if (!visible(element)) continue;
      const text = textOf(element);
      const rect = rectOf(element);
      const fontSize = numericStyle(element, "font-size");
      const fontWeight = numericStyle(element, "font-weight");
      const childText = normalizeText(Array.from(element.children).map(textOf).join(" "));
      const mostlyOwn = !childText || childText !== text;
      if (text.length < 8 || text.length > 180 || rect.width < 80 || rect.height < 12) continue;
      if (!mostlyOwn && text.length > 80) continue;
      if (fontSize < 20 && fontWeight < 600) continue;
      candidates.push({ element, text, level: fontSize >= 26 ? 1 : 2, score: fontSize * 12 + fontWeight / 10 - Math.max(rect.y, 0) / 50 });
    }
    const unique = uniqueByText(candidates, (c) => c.text);
    unique.sort((a, b) => b.score - a.score);
    return unique.slice(0, 80).map((c, i) => headingFor(c.element, i, c.level));
  };

  // The texts of an element are cut where the native side cuts them (in
  // characters, not UTF-16 units), so a page of long addresses and labels
  // still fits the bridge. White space is made single first, as there. A word
  // the cut would split is kept whole up to as many characters again: the
  // native side redacts e-mail-like words whole, and half of one would pass.
  const whiteRuns = /[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/g;
  const unitsFor = (text, start, count) => {
    let at = start;
    for (let n = 0; n < count && at < text.length; ++n) {
      const unit = text.charCodeAt(at);
      at += unit >= 0xd800 && unit < 0xdc00 && (text.charCodeAt(at + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
    }
    return at;
  };
  const cut = (value, limit) => {
    if (value == null) return null;
    let text = String(value);
    if (text.length <= limit) return text;
    text = text.replace(whiteRuns, " ").replace(/^ | $/g, "");
    let end = unitsFor(text, 0, limit);
    if (end < text.length && text[end - 1] !== " " && text[end] !== " ") {
      const stop = unitsFor(text, end, limit);
      const gap = text.slice(end, stop).indexOf(" ");
      end = gap < 0 ? stop : end + gap;
    }
    return text.slice(0, end);
  };
  // The native side judges an element sensitive by the words of these texts
  // wherever they stand, so a word the cut drops is judged here.
  const secretWord = /password|passwd|token|secret|authorization|cookie|api_key|apikey/i;
  const secretPastCut = (value, limit) => value != null && String(value).length > limit && secretWord.test(String(value));

  const safeTarget = (element, index, kind) => {
    const text = textOf(element);
    const href = element.href ? String(element.href) : null;
    const name = element.getAttribute("aria-label");
    const label = text || name || element.value || href || "";
    return {
      targetId: kind + "-" + index,
      kind,
      label: cut(label, 320),
      accessibleName: cut(name, 320),
      text: cut(text, 640),
      href: cut(href, 640),
      placeholder: null,
      valuePreview: null,
      disabled: Boolean(element.disabled),
      visible: true,
      sensitive: secretPastCut(label, 320) || secretPastCut(name, 320) || secretPastCut(href, 640),
      bounds: bounds(element),
    };
  };
  const sensitivePattern = /token|secret|authorization|password|cookie|api[_-]?key/i;
  const safeInput = (input, index) => {
    const type = (input.getAttribute("type") || "text").toLowerCase();
    const identity = input.name || input.id || input.placeholder || input.getAttribute("aria-label") || "";
    const label = input.labels && input.labels.length ? textOf(input.labels[0]) : input.getAttribute("aria-label") || input.name || input.id || "";
    const name = input.getAttribute("aria-label");
    const placeholder = input.placeholder || null;
    // Card numbers and one-time codes are as secret as a password.
    const autocomplete = (input.getAttribute("autocomplete") || "").toLowerCase();
    const sensitive = type === "password" || type === "hidden" || sensitivePattern.test(identity) ||
      autocomplete.split(/\s+/).some((token) => token.startsWith("cc-") || token === "one-time-code") ||
      secretPastCut(label, 320) || secretPastCut(name, 320) || secretPastCut(placeholder, 320);
    return {
      targetId: "input-" + index,
      kind: type === "checkbox" || type === "radio" ? type : "input",
      label: cut(label, 320),
      accessibleName: cut(name, 320),
      text: null,
      href: null,
      placeholder: cut(placeholder, 320),
      valuePreview: sensitive ? null : String(input.value || "").slice(0, 120),
      disabled: Boolean(input.disabled),
      visible: visible(input),
      sensitive,
      bounds: bounds(input),
    };
  };

  const collectForms = () =>
    firstPassing(query("form"), visible, 20).map((form, i) => {
      const action = form.getAttribute("action") ? form.action : "";
      return {
        formId: "form-" + i,
        label: form.getAttribute("aria-label") || textOf(form).slice(0, 160),
        method: form.method || null,
        actionOrigin: action ? new URL(action, location.href).origin : null,
        fields: all("input,textarea,select", form).slice(0, 40).map(safeInput),
        submitTargets: all("button[type='submit'],input[type='submit']", form).slice(0, 10).map((el, j) => safeTarget(el, j, "submit")),
        sensitive: false,
      };
    });

  const collectVisualEvidence = () => {
    const selector = [
      "figure", "img", "picture", "video", "a[href$='.png']", "a[href$='.jpg']", "a[href$='.jpeg']", "a[href$='.gif']",
      "a[href$='.webp']", "a[href$='.pdf']", "a[href*='user-attachments']", "a[href*='assets']", "a[href*='uploads']",
    ].join(",");
    return firstPassing(query(selector), visible, 16).map((element, i) => {
      const img = element.tagName === "IMG" ? element : element.querySelector("img");
      const src = img ? img.currentSrc || img.src || "" : element.href || "";
      const srcOrigin = src ? originOf(src) : null;
      const fullLabel = textOf(element) || (img && img.alt) || element.getAttribute("aria-label") || element.getAttribute("title") ||
        element.getAttribute("download") || "visual evidence";
      const context = element.closest(".markdown-body,.js-comment-body,.comment-body,article,main,section,li,div");
      return {
        evidenceId: "visual-" + i,
        kind: element.tagName === "VIDEO" ? "video" : element.tagName === "A" ? "attachment" : element.tagName === "FIGURE" ? "figure" : "image",
        label: fullLabel.slice(0, 180),
        altText: img && img.alt ? img.alt.slice(0, 240) : null,
        srcOrigin: srcOrigin && srcOrigin !== "null" ? srcOrigin : null,
        nearbyText: textOf(context || element).slice(0, 520),
        visible: true,
        sensitive: /token|secret|password|authorization|cookie/i.test(src + " " + fullLabel),
      };
    });
  };

  const collectOmittedCapabilities = () => {
    const out = [];
    if (document.querySelector("iframe")) out.push("iframe");
    if (document.querySelector("canvas")) out.push("canvas");
    if (document.querySelector("[data-virtual-list], [data-virtualized], .virtual-list, .ReactVirtualized__Grid")) out.push("virtual_list");
    const elements = query("*");
    for (let i = 0; i < elements.length; ++i) {
      if (elements[i].shadowRoot) {
        out.push("shadow_dom");
        break;
      }
    }
    return out;
  };

  const main = selectMainVisibleText();
  const bodyText = textOf(document.body);
  const selection = window.getSelection ? String(window.getSelection() || "") : "";
  const root = document.documentElement;
  return {
    title: document.title || null,
    url: location.href,
    selectedText: selection.slice(0, 1000),
    viewport: {
      width: window.innerWidth,
      height: window.innerHeight,
      scrollX: window.scrollX,
      scrollY: window.scrollY,
      scrollHeight: root ? root.scrollHeight : null,
      scrollWidth: root ? root.scrollWidth : null,
      devicePixelRatio: window.devicePixelRatio || 1,
    },
    visibleText: main.text.slice(0, 12000),
    pageType: inferPageType(bodyText),
    primaryContent: { text: main.text.slice(0, 12000), source: main.source, score: main.score, truncated: main.text.length > 12000 },
    readableBlocks: main.blocks,
    noiseDiagnostics: collectNoiseDiagnostics(main.text.length, bodyText),
    visualEvidence: collectVisualEvidence(),
    omittedCapabilities: collectOmittedCapabilities(),
    headings: collectHeadings(),
    links: firstPassing(query("a[href]"), visible, 80).map((el, i) => safeTarget(el, i, "link")),
    buttons: firstPassing(query("button,[role='button'],input[type='button'],input[type='submit']"), visible, 80).map((el, i) => safeTarget(el, i, "button")),
    forms: collectForms(),
    contentRegions: regionElements.map(regionFor),
    languageHint: (root && root.getAttribute("lang")) || null,
  };
})()
