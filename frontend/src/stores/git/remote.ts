// The remote's address as the Git tab shows it. An address may carry a
// password or an access token before the host ("https://user:token@host/…",
// "https://token@host/…"): that part is never shown.
export function shownRemoteAddress(url: string): string {
  const match = /^([a-z][a-z0-9+.-]*:\/\/)([^/@]*)@(.*)$/i.exec(url.trim());
  if (!match) return url.trim();
  const [, scheme, userinfo, rest] = match;
  const colon = userinfo!.indexOf(":");
  // Over http a lone name is as often a token as a name; ssh's "git@" is a name.
  const keepName = colon >= 0 ? userinfo!.slice(0, colon) : /^(ssh|git\+ssh):/i.test(scheme!) ? userinfo! : "";
  const hidden = colon >= 0 || !keepName ? "•••" : "";
  return `${scheme}${keepName}${keepName && hidden ? ":" : ""}${hidden}@${rest}`;
}
