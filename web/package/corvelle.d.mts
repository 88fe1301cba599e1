// Type declarations of corvelle-web/module: its default export is
// window.Corvelle.
/// <reference path="./corvelle-web.d.ts" />

declare const corvelle: CorvelleWeb;
export default corvelle;
