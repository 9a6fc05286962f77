/*
 * Builds the HTML pages that the web service answers with itself, each as one string with its
 * style and script inline. The page functions pass a title, a body and a script to page(), which
 * puts the document together and writes a Content-Security-Policy that admits that one script by
 * its hash. The redirect script and the login script share a localStorage key: login stores the
 * token there after the service accepts it, and the redirect reads it to choose between /app and
 * /login. page_language() picks the login texts from a request header, and a language stored in
 * the browser overrides that choice.
 */
#include "bin/tolvex_daemon/server/web/pages.h"

#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "core/crypto.h"
#include "core/strings.h"
#include "tolvex/version.h"
#include "types/json_writer.h"

namespace tolvex::daemon::web {

namespace {

// The pages name the product as the workbench itself does.
const std::string kTitle = std::string(tolvex::kProductName) + " Web Service";
// Goes into an inline style element, which the policy in page() lets through with style-src
// 'unsafe-inline'. An external stylesheet would be blocked there by default-src 'none'.
constexpr std::string_view kStyle =
    "body{margin:0;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,"
    "sans-serif;background:#f5f6f8;color:#1f2328}"
    ".card{max-width:360px;margin:12vh auto;padding:28px;background:#fff;border-radius:12px;"
    "box-shadow:0 2px 12px rgba(0,0,0,.08);text-align:center}"
    "input{width:100%;box-sizing:border-box;padding:10px;margin:14px 0;border:1px solid #d0d7de;border-radius:8px}"
    "button{width:100%;padding:10px;border:0;border-radius:8px;background:#1f6feb;color:#fff;cursor:pointer}"
    "button:disabled{opacity:.6}.error{color:#cf222e;min-height:1.4em;margin-top:10px}.hint{color:#656d76;"
    "font-size:13px;margin-top:14px}";

// Where a page sends the browser: /app with a stored token, else /login. A
// token in the address signs in only where none is stored: one that would
// replace the stored token (a forced sign-out, or a sign-in to a service of
// someone else's choosing) is only offered on the login page, which stores
// it when the user connects with it.
std::string redirect_script() {
  // With A stored, ?token=A goes to /app and ?token=B goes to /login?token=B with A left in place.
  // With nothing stored, ?token=B is stored and goes to /app. Reading or writing localStorage can
  // throw when the browser denies storage, so both are caught and the redirect still happens.
  // location.replace leaves no history entry, so the back button does not run into the redirect
  // again.
  return "(function(){var KEY=" + storage_key_literal() +
         ";var q=new URLSearchParams(location.search);var t=String(q.get('token')||'').trim();"
         "var s='';try{s=String(localStorage.getItem(KEY)||'').trim();}catch(e){}"
         "if(t&&!s){try{localStorage.setItem(KEY,t);}catch(e){}location.replace('/app');return;}"
         "if(t&&t!==s){location.replace('/login?token='+encodeURIComponent(t));return;}"
         "location.replace(s?'/app':'/login');})();";
}

// One language's wording for the login page. The views point at string literals, so they stay
// valid for the life of the program. A new field has to be added to js_texts() as well, or the
// browser script finds it undefined.
struct LoginTexts {
  std::string_view lang;  // the document's language tag
  std::string_view prompt, placeholder, connect, hint;
  std::string_view empty, invalid, throttled, foreign, misdirected, failed, unreachable;
};

constexpr LoginTexts kEnglish{
    .lang = "en",
    .prompt = "Enter the access token to connect.",
    .placeholder = "Access Token",
    .connect = "Connect",
    .hint = "The token is shown in the desktop application under Settings → Remote → Web service.",
    .empty = "Enter the token.",
    .invalid = "The token is not valid. Check it and try again.",
    .throttled = "Too many wrong tokens came from this address, so the service holds off sign-ins for a minute. "
                 "Try again later.",
    .foreign = "The service refused this request because the browser marked it as coming from another site.",
    .misdirected = "The service does not answer to this address. Open it at localhost, 127.0.0.1 or the address "
                   "it listens on.",
    .failed = "Connection failed (HTTP {status}).",
    .unreachable = "Cannot reach the service.",
};

// Must fill the same fields as the English set, since the script switches between the two by name.
// {status} in the failed text is a mark that the browser replaces with the HTTP status, so a
// translation has to keep it.
constexpr LoginTexts kChinese{
    .lang = "zh-CN",
    .prompt = "输入访问 Token 以连接桌面端。",
    .placeholder = "访问 Token",
    .connect = "连接",
    .hint = "Token 可在桌面端 设置 → 远程 → 网页服务 中获取。",
    .empty = "请输入 Token",
    .invalid = "Token 无效，请检查后重试。",
    .throttled = "来自此地址的错误 Token 过多，服务暂停登录一分钟。请稍后重试。",
    .foreign = "服务拒绝了此请求：浏览器将它标记为来自其他网站。",
    .misdirected = "服务不响应这个地址。请通过 localhost、127.0.0.1 或它监听的地址打开。",
    .failed = "连接失败 (HTTP {status})",
    .unreachable = "无法连接到服务。",
};

const LoginTexts& texts_of(PageLanguage language) { return language == PageLanguage::Zh ? kChinese : kEnglish; }

// A JSON string literal, quotes and escapes included, also reads as a JavaScript string, so the
// result goes into a script as it is.
std::string js_string(std::string_view text) {
  std::string literal;
  types::append_json_string(literal, text);
  return literal;
}

// Writes the texts as a JavaScript object literal. The keys are put in without quotes, so they
// have to be plain identifiers, and login_script() reads them under these same names.
std::string js_texts(const LoginTexts& t) {
  std::string out = "{";
  auto add = [&](std::string_view key, std::string_view value) {
    // Before the first member the text is just the opening brace, size 1, so no comma is written;
    // each later member gets one in front.
    if (out.size() > 1) out += ',';
    out += key;
    out += ':';
    out += js_string(value);
  };
  add("lang", t.lang);
  add("prompt", t.prompt);
  add("placeholder", t.placeholder);
  add("connect", t.connect);
  add("hint", t.hint);
  add("empty", t.empty);
  add("invalid", t.invalid);
  add("throttled", t.throttled);
  add("foreign", t.foreign);
  add("misdirected", t.misdirected);
  add("failed", t.failed);
  add("unreachable", t.unreachable);
  return out + "}";
}

// The front end keeps the language the user chose in this client store.
constexpr std::string_view kAppStoreKey = "tolvex.client.app";

// Both languages travel in the script, since the stored choice is known only in the browser;
// `language` is the fallback when that store is absent, unreadable or names something else. A
// token in the address fills the input ahead of the stored one, even when it is empty, and is then
// taken out of the address bar while a `next` other than /app is kept. Connecting posts to
// /api/health with the token as bearer, and the token is stored only after a successful status.
// The last then() follows the catch, so the button comes back after a failure too.
std::string login_script(PageLanguage language) {
  // `next` has to be /app itself or go on with a slash, question mark or hash: /app/x?y=1 is kept,
  // while /apple and //host fall back to /app. A backslash anywhere also falls back, because
  // browsers read it as a slash in such addresses.
  return "(function(){var KEY=" + storage_key_literal() + ";var TEXTS={en:" + js_texts(kEnglish) +
         ",zh:" + js_texts(kChinese) + "};var lang=" + js_string(language == PageLanguage::Zh ? "zh" : "en") +
         ";try{var app=JSON.parse(localStorage.getItem(" + js_string(kAppStoreKey) +
         ")||'{}');if(app&&(app.language==='en'||app.language==='zh'))lang=app.language;}catch(e){}"
         "var T=TEXTS[lang];document.documentElement.lang=T.lang;"
         "var input=document.getElementById('token'),button=document.getElementById('connect'),"
         "error=document.getElementById('error');"
         "document.getElementById('prompt').textContent=T.prompt;document.getElementById('hint').textContent=T.hint;"
         "button.textContent=T.connect;input.placeholder=T.placeholder;input.setAttribute('aria-label',T.placeholder);"
         "var q=new URLSearchParams(location.search);var stored='';"
         "try{stored=String(localStorage.getItem(KEY)||'');}catch(e){}"
         "input.value=q.get('token')!==null?q.get('token'):stored;"
         // Only a place of the workbench is returned to: never another site.
         "var next=String(q.get('next')||'');if(!/^\\/app(?:[/?#]|$)/.test(next)||next.indexOf('\\\\')>=0)next='/app';"
         "if(q.has('token'))history.replaceState(null,'',location.pathname+"
         "(next!=='/app'?'?next='+encodeURIComponent(next):''));"
         "function connect(){var token=input.value.trim();"
         "if(!token){error.textContent=T.empty;return;}"
         "button.disabled=true;error.textContent='';"
         "fetch('/api/health',{method:'POST',cache:'no-store',headers:{'Content-Type':'application/json',"
         "'Authorization':'Bearer '+token},body:'{}'}).then(function(r){"
         "if(r.status===401){error.textContent=T.invalid;return;}"
         "if(r.status===429){error.textContent=T.throttled;return;}"
         "if(r.status===403){error.textContent=T.foreign;return;}"
         "if(r.status===421){error.textContent=T.misdirected;return;}"
         "if(!r.ok){error.textContent=T.failed.replace('{status}',String(r.status));return;}"
         "try{localStorage.setItem(KEY,token);}catch(e){}location.replace(next);"
         "}).catch(function(){error.textContent=T.unreachable;}).then(function(){button.disabled=false;});}"
         "button.addEventListener('click',connect);"
         "input.addEventListener('keydown',function(e){if(e.key==='Enter')connect();});})();";
}

// Title, body and script are inserted without escaping, so callers pass text that is already fit
// for HTML. An empty script leaves out both the script element and script-src, and default-src
// 'none' then blocks scripts altogether.
WebResponse page(std::string_view title, std::string_view body, const std::string& script,
                 std::string_view lang = "zh-CN") {
  std::string html;
  html += "<!doctype html>\n<html lang=\"";
  html += lang;
  html += "\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>";
  html += title;
  html += "</title><style>";
  html += kStyle;
  html += "</style></head><body>";
  html += body;
  // connect-src 'self' is what lets the login script fetch /api/health. form-action 'none' does no
  // harm to the login page, which sends its token by fetch and has no form.
  std::string policy = "default-src 'none'; style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                       "form-action 'none'; object-src 'none'; frame-ancestors 'none'";
  // The browser hashes the exact text between the script tags. Even a line break added around the
  // script here would change the hash, and the script would not run.
  if (!script.empty()) {
    html += "<script>";
    html += script;
    html += "</script>";
    policy += "; script-src " + script_hash_source(script);
  }
  html += "</body></html>\n";
  WebResponse response{.status = 200, .content_type = kHtmlType, .body = std::move(html)};
  add_html_headers(response, std::move(policy));
  return response;
}

}  // namespace

// The policy takes the base64 form of the digest, inside single quotes. The text has to match the
// inline script byte for byte.
std::string script_hash_source(std::string_view script) {
  return "'sha256-" + crypto::base64_encode(crypto::sha256(script)) + "'";
}

// Appends and does not look for headers already there. A second call would send two policies, and
// browsers enforce both together.
void add_html_headers(WebResponse& response, std::string policy) {
  response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

// The text shows just until the script has moved the browser on; the token and storage are handled
// wholly in the browser.
WebResponse root_page() { return page(kTitle, "<p>Redirecting...</p>", redirect_script()); }

WebResponse welcome_page() { return page(kTitle, "<p>Redirecting...</p>", redirect_script()); }

// Takes the list apart item by item at the commas. For "en;q=0.8,zh" English leads with 0.8, then
// Chinese replaces it with the default quality of 1. For "fr,de" nothing matches and English
// stays.
PageLanguage page_language(std::string_view accept_language) {
  // The first of the two by quality, then by place: "zh-CN,zh;q=0.9,en;q=0.8".
  PageLanguage best = PageLanguage::En;
  // With a start of 0 and a strict comparison below, an item with q=0 is not chosen, and of two
  // equal qualities the earlier one stays.
  double best_quality = 0;
  while (!accept_language.empty()) {
    auto comma = accept_language.find(',');
    std::string_view item = core::trim(accept_language.substr(0, comma));
    // Without a further comma the rest becomes empty, which ends the loop; substr(0, npos) above
    // has already taken the whole last item.
    accept_language = comma == std::string_view::npos ? std::string_view() : accept_language.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string tag = core::ascii_lower(core::trim(item.substr(0, semicolon)));
    double quality = 1;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = core::trim(item.substr(semicolon + 1));
      if (parameter.starts_with("q=") || parameter.starts_with("Q=")) {
        try {
          // stod throws when the text does not begin with a number or the number is out of range.
          // Quality 0 then drops this item, and the rest of the list is still read.
          quality = std::stod(std::string(parameter.substr(2)));
        } catch (...) {
          quality = 0;
        }
      }
    }
    // The hyphen in the prefix keeps to whole subtags: zh-TW counts as Chinese, while a longer tag
    // that merely begins with zh does not.
    bool zh = tag == "zh" || tag.starts_with("zh-");
    bool en = tag == "en" || tag.starts_with("en-");
    if ((zh || en) && quality > best_quality) {
      best = zh ? PageLanguage::Zh : PageLanguage::En;
      best_quality = quality;
    }
  }
  return best;
}

// The element ids token, connect, error, prompt and hint are the ones login_script() looks up, so
// they have to change together. The texts written here are replaced by the script if the browser's
// stored language differs.
WebResponse login_page(PageLanguage language) {
  const LoginTexts& t = texts_of(language);
  std::string body = "<main class=\"card\"><h1>" + std::string(tolvex::kProductName) + "</h1><p id=\"prompt\">";
  body += t.prompt;
  body += "</p><input id=\"token\" type=\"password\" placeholder=\"";
  body += t.placeholder;
  body += "\" aria-label=\"";
  body += t.placeholder;
  body += "\" autocomplete=\"off\"><button id=\"connect\" type=\"button\">";
  body += t.connect;
  body += "</button><div id=\"error\" class=\"error\" role=\"alert\"></div><div id=\"hint\" class=\"hint\">";
  body += t.hint;
  body += "</div></main>";
  return page(kTitle + " Login", body, login_script(language), t.lang);
}

WebResponse no_frontend_page() {
  // Needs no script, so the empty last argument gives a page on which none may run. Like the other
  // pages it is answered with status 200.
  return page(kTitle,
              "<div class=\"card\"><h1>" + kTitle + "</h1>"
              "<p>Web 前端资源不存在，请先构建前端或设置 RAVIK_WEB_ASSETS_DIR 指向 dist 目录。</p></div>",
              "");
}

}  // namespace tolvex::daemon::web
