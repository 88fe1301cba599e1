// The ES module face of corvelle.js: importing it makes the page's Corvelle
// embeds scriptable, as the script tag does, and gives window.Corvelle.
import './corvelle.js';

export default window.Corvelle;
