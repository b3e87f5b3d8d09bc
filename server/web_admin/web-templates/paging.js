// Links to the first, previous, next and last page of a long list, under each <nav class="pages">. The
// server prints one page of the list by index; the nav tells the list's length, the page's variables as
// the URL gave them and the page size used when the URL gives none. Without script the form beside it
// pages the same way.
(function () {
  // The leading decimal number of a text, as the server reads the page variables: 0 when there is none.
  function leading(text) {
    var match = /^-?[0-9]+/.exec(text || "");
    return match ? Number(match[0]) : 0;
  }

  // `size` goes into the link when the page's URL chose one; otherwise the link keeps the default.
  function link(nav, text, start, size, rel) {
    var query = "?" + encodeURIComponent(nav.dataset.startName) + "=" + start;
    if (size !== null) query += "&" + encodeURIComponent(nav.dataset.sizeName) + "=" + size;
    var a = document.createElement("a");
    a.href = location.pathname + query;
    a.textContent = text;
    if (rel) a.rel = rel;
    nav.appendChild(a);
    nav.appendChild(document.createTextNode(" "));
  }

  var navs = document.querySelectorAll("nav.pages[data-count]");
  for (var i = 0; i < navs.length; i++) {
    var nav = navs[i];
    var count = leading(nav.dataset.count);
    var start = leading(nav.dataset.start);
    var size = nav.dataset.sizeGiven === "1" ? leading(nav.dataset.size) : leading(nav.dataset.defaultSize);
    var end = start < 0 ? start : size < 0 ? count : Math.min(count, start + size);
    var shown = document.createElement("span");
    shown.textContent = start < end ? (start + 1) + "-" + end + " of " + count + " " : "none of " + count + " ";
    nav.appendChild(shown);
    var step = size > 0 ? size : leading(nav.dataset.defaultSize);
    var chosen = nav.dataset.sizeGiven === "1" && size > 0 ? size : null;
    if (start !== 0) link(nav, "First", 0, chosen, "first");
    if (start > 0) link(nav, "Previous", Math.max(0, start - step), chosen, "prev");
    if (start >= 0 && size > 0 && end < count) {
      link(nav, "Next", end, chosen, "next");
      link(nav, "Last", Math.floor((count - 1) / step) * step, chosen, "last");
    }
    // The form's size menu starts at the page's size.
    var menu = document.querySelector('select[name="' + nav.dataset.sizeName + '"]');
    if (menu) {
      for (var j = 0; j < menu.options.length; j++) {
        if (Number(menu.options[j].value) === size) menu.selectedIndex = j;
      }
    }
  }
})();
