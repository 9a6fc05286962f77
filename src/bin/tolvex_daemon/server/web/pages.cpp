#include "bin/tolvex_daemon/server/web/pages.h"

#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "core/crypto.h"

namespace tolvex::daemon::web {

namespace {

constexpr std::string_view kTitle = "tolvex Web Service";
constexpr std::string_view kStyle =
    "body{margin:0;font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,"
    "sans-serif;background:#f5f6f8;color:#1f2328}"
    ".card{max-width:360px;margin:12vh auto;padding:28px;background:#fff;border-radius:12px;"
    "box-shadow:0 2px 12px rgba(0,0,0,.08);text-align:center}"
    "input{width:100%;box-sizing:border-box;padding:10px;margin:14px 0;border:1px solid #d0d7de;border-radius:8px}"
    "button{width:100%;padding:10px;border:0;border-radius:8px;background:#1f6feb;color:#fff;cursor:pointer}"
    "button:disabled{opacity:.6}.error{color:#cf222e;min-height:1.4em;margin-top:10px}.hint{color:#656d76;"
    "font-size:13px;margin-top:14px}";

// Where a page sends the browser: stores a "token" from the query first
// (when asked to), then /app with a stored token, else /login.
std::string redirect_script() {
  return "(function(){var KEY=" + storage_key_literal() +
         ";var q=new URLSearchParams(location.search);var t=q.get('token');"
         "if(t!==null){try{localStorage.setItem(KEY,t);}catch(e){}location.replace('/app');return;}"
         "var s='';try{s=String(localStorage.getItem(KEY)||'').trim();}catch(e){}"
         "location.replace(s?'/app':'/login');})();";
}

std::string login_script() {
  return "(function(){var KEY=" + storage_key_literal() +
         ";var input=document.getElementById('token'),button=document.getElementById('connect'),"
         "error=document.getElementById('error');"
         "var q=new URLSearchParams(location.search);var stored='';"
         "try{stored=String(localStorage.getItem(KEY)||'');}catch(e){}"
         "input.value=q.get('token')!==null?q.get('token'):stored;"
         "if(q.has('token'))history.replaceState(null,'',location.pathname);"
         "function connect(){var token=input.value.trim();"
         "if(!token){error.textContent='请输入 Token';return;}"
         "button.disabled=true;error.textContent='';"
         "fetch('/api/health',{method:'POST',cache:'no-store',headers:{'Content-Type':'application/json',"
         "'Authorization':'Bearer '+token},body:'{}'}).then(function(r){"
         "if(r.status===401){error.textContent='Token 无效，请检查后重试。';return;}"
         "if(!r.ok){error.textContent='连接失败 (HTTP '+r.status+')';return;}"
         "try{localStorage.setItem(KEY,token);}catch(e){}location.replace('/app');"
         "}).catch(function(){error.textContent='无法连接到服务。';}).then(function(){button.disabled=false;});}"
         "button.addEventListener('click',connect);"
         "input.addEventListener('keydown',function(e){if(e.key==='Enter')connect();});})();";
}

WebResponse page(std::string_view title, std::string_view body, const std::string& script) {
  std::string html;
  html += "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>";
  html += title;
  html += "</title><style>";
  html += kStyle;
  html += "</style></head><body>";
  html += body;
  std::string policy = "default-src 'none'; style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                       "form-action 'none'; frame-ancestors 'none'";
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

std::string script_hash_source(std::string_view script) {
  return "'sha256-" + crypto::base64_encode(crypto::sha256(script)) + "'";
}

void add_html_headers(WebResponse& response, std::string policy) {
  response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

WebResponse root_page() { return page(kTitle, "<p>Redirecting...</p>", redirect_script()); }

WebResponse welcome_page() { return page(kTitle, "<p>Redirecting...</p>", redirect_script()); }

WebResponse login_page() {
  return page("tolvex Web Service Login",
              "<div class=\"card\"><h1>tolvex</h1>"
              "<p>输入访问 Token 以连接桌面端 / Enter access token to connect.</p>"
              "<input id=\"token\" type=\"password\" placeholder=\"Access Token\" autocomplete=\"off\">"
              "<button id=\"connect\" type=\"button\">连接 / Connect</button>"
              "<div id=\"error\" class=\"error\"></div>"
              "<div class=\"hint\">Token 可在桌面端 设置 → Web 服务 中获取。</div></div>",
              login_script());
}

WebResponse no_frontend_page() {
  return page(kTitle,
              "<div class=\"card\"><h1>tolvex Web Service</h1>"
              "<p>Web 前端资源不存在，请先构建前端或设置 RAVIK_WEB_ASSETS_DIR 指向 dist 目录。</p></div>",
              "");
}

}  // namespace tolvex::daemon::web
