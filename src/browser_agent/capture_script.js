(() => {
  const normalizeText = (value) => String(value == null ? "" : value).replace(/\s+/g, " ").trim();
  // innerText lays the page out: each element's text is read once per capture.
  const texts = new Map();
  const textOf = (node) => {
    if (!node) return "";
    let text = texts.get(node);
    if (text === undefined) {
      text = normalizeText(node.innerText || "");
      texts.set(node, text);
    }
    return text;
  };
  const seen = new Map();
  const visible = (element) => {
    if (seen.has(element)) return seen.get(element);
    const shown = isShown(element);
    seen.set(element, shown);
    return shown;
  };
  const isShown = (element) => {
    try {
      const style = window.getComputedStyle(element);
      const rect = element.getBoundingClientRect();
      return style.visibility !== "hidden" && style.display !== "none" && rect.width > 0 && rect.height > 0;
    } catch (_) {
      return false;
    }
  };
  const bounds = (element) => {
    const rect = element.getBoundingClientRect();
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
  const uniqueByText = (items, textSelector) => {
    const seen = new Set();
    const out = [];
    for (const item of items) {
      const key = normalizeText(textSelector(item)).toLowerCase();
      if (!key || seen.has(key)) continue;
      seen.add(key);
      out.push(item);
    }
    return out;
  };
  const all = (selector, root) => Array.from((root || document).querySelectorAll(selector));
  const originOf = (value) => {
    try {
      return new URL(value, location.href).origin;
    } catch (_) {
      return null;
    }
  };
  const className = (element) => String(typeof element.className === "string" ? element.className : (element.getAttribute && element.getAttribute("class")) || "");

  const contentRegionSelector = [
    "main", "article", "[role='main']", "[role='article']", ".article", ".article-content", ".articleContent",
    ".article_body", ".articleBody", ".content", ".contentText", ".detail", ".detail-content", ".main-content",
    ".markdown", ".markdown-body", ".news-content", ".post-content", ".rich-text", "#article", "#content", "#main",
  ].join(",");

  const regionElements = uniqueByText(
    all(contentRegionSelector).filter((el) => visible(el) && textOf(el).length >= 80),
    textOf,
  ).slice(0, 8);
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
  const isNoisyContainer = (element) =>
    ["NAV", "HEADER", "FOOTER", "ASIDE"].includes(element.tagName) ||
    noisyRoles.includes((element.getAttribute("role") || "").toLowerCase()) ||
    Boolean(element.closest(noisyAncestor));
  const linkRatio = (element, length) => {
    if (!length) return 0;
    return all("a", element).map(textOf).join(" ").length / length;
  };
  const titlePart = (() => {
    const title = normalizeText(document.title);
    const cut = title.search(/[·|\-—]/);
    return cut >= 0 ? title.slice(0, cut) : title;
  })();

  const scoreMainContent = (element) => {
    const text = textOf(element);
    if (text.length < 120 || isNoisyContainer(element)) return null;
    const role = (element.getAttribute("role") || "").toLowerCase();
    const semantic = element.tagName === "ARTICLE" || role === "article" ? 520 : element.tagName === "MAIN" || role === "main" ? 260 : 0;
    const contentClass = /article|content|detail|markdown|post|entry|body|description/i.test(className(element)) ? 760 : 0;
    const density = Math.min(all("p,li,pre,blockquote", element).length, 24) * 75;
    const titleBonus = titlePart && text.includes(titlePart) ? 320 : 0;
    const ratio = linkRatio(element, text.length);
    const navPenalty = ratio > 0.45 ? 1800 : ratio > 0.28 ? 1050 : ratio > 0.2 ? 520 : 0;
    const controls = all("button,input,select,textarea", element).length;
    const controlPenalty = controls > 8 ? controls * 42 : controls * 18;
    const viewportPenalty = element.getBoundingClientRect().y > window.innerHeight * 1.5 ? 260 : 0;
    const oversize = text.length > 6000 ? 700 : text.length > 3500 ? 320 : 0;
    const score = Math.min(text.length, 1600) + semantic + contentClass + density + titleBonus - navPenalty -
      controlPenalty - viewportPenalty - oversize;
    return { element, text, score };
  };

  const scoreTextBlock = (element) => {
    const text = textOf(element);
    if (text.length < 80 || isNoisyContainer(element)) return null;
    const contentClass = /comment|markdown|body|description|content|article|detail|post|entry/i.test(className(element)) ? 820 : 0;
    const images = all("img,video,picture", element).length * 120;
    const height = Math.max(element.getBoundingClientRect().height, 1);
    const density = Math.min(text.length / height, 40) * 8;
    const ratio = linkRatio(element, text.length);
    const linkPenalty = ratio > 0.35 ? 900 : ratio > 0.2 ? 360 : 0;
    const prefixPenalty = /^skip to content|^navigation menu|^sign in\b/i.test(text) ? 1200 : 0;
    const actionNoise = /sign up for free|already have an account|sign in to comment/i.test(text) ? 520 : 0;
    const score = Math.min(text.length, 1200) + contentClass + images + density - linkPenalty - prefixPenalty - actionNoise;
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
    const scored = uniqueByText(all(blockSelector, root).filter(visible), textOf)
      .map(scoreTextBlock)
      .filter((c) => c && c.score > 120);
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
    const containers = body ? all("main,article,[role='main'],[role='article'],section,div", body).slice(0, 1400).filter(visible) : [];
    const scored = uniqueByText(regionElements.concat(containers), textOf).map(scoreMainContent).filter(Boolean);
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
    const n = all("nav,header,footer,aside,[role='navigation']").map(textOf).join(" ").length;
    const k = all("a").map(textOf).join(" ").length;
    const c = all("button,input,select,textarea").length;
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
    const semantic = all("h1,h2,h3,h4,h5,h6").filter(visible);
    if (semantic.length) {
      return uniqueByText(semantic, textOf).slice(0, 80).map((el, i) => headingFor(el, i, parseInt(el.tagName.slice(1), 10) || 2));
    }
    if (!document.body) return [];
    const candidates = [];
    for (const element of all("body *", document.body).slice(0, 900)) {
      if (!visible(element)) continue;
      const text = textOf(element);
      const rect = element.getBoundingClientRect();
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

  const safeTarget = (element, index, kind) => {
    const text = textOf(element);
    const href = element.href ? String(element.href) : null;
    return {
      targetId: kind + "-" + index,
      kind,
      label: text || element.getAttribute("aria-label") || element.value || href || "",
      accessibleName: element.getAttribute("aria-label"),
      text,
      href,
      placeholder: null,
      valuePreview: null,
      disabled: Boolean(element.disabled),
      visible: true,
      sensitive: false,
      bounds: bounds(element),
    };
  };
  const sensitivePattern = /token|secret|authorization|password|cookie|api[_-]?key/i;
  const safeInput = (input, index) => {
    const type = (input.getAttribute("type") || "text").toLowerCase();
    const identity = input.name || input.id || input.placeholder || input.getAttribute("aria-label") || "";
    // Card numbers and one-time codes are as secret as a password.
    const autocomplete = (input.getAttribute("autocomplete") || "").toLowerCase();
    const sensitive = type === "password" || type === "hidden" || sensitivePattern.test(identity) ||
      autocomplete.split(/\s+/).some((token) => token.startsWith("cc-") || token === "one-time-code");
    const label = input.labels && input.labels.length ? textOf(input.labels[0]) : input.getAttribute("aria-label") || input.name || input.id || "";
    return {
      targetId: "input-" + index,
      kind: type === "checkbox" || type === "radio" ? type : "input",
      label,
      accessibleName: input.getAttribute("aria-label"),
      text: null,
      href: null,
      placeholder: input.placeholder || null,
      valuePreview: sensitive ? null : String(input.value || "").slice(0, 120),
      disabled: Boolean(input.disabled),
      visible: visible(input),
      sensitive,
      bounds: bounds(input),
    };
  };

  const collectForms = () =>
    all("form").filter(visible).slice(0, 20).map((form, i) => {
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
    return all(selector).filter(visible).slice(0, 16).map((element, i) => {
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
    if (all("*").some((el) => el.shadowRoot)) out.push("shadow_dom");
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
    links: all("a[href]").filter(visible).slice(0, 80).map((el, i) => safeTarget(el, i, "link")),
    buttons: all("button,[role='button'],input[type='button'],input[type='submit']").filter(visible).slice(0, 80).map((el, i) => safeTarget(el, i, "button")),
    forms: collectForms(),
    contentRegions: regionElements.map(regionFor),
    languageHint: (root && root.getAttribute("lang")) || null,
  };
})()
