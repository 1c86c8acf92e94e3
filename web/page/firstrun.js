// An empty box: the new owner is led to their first camera, from "Now
// showing" and from the cameras view, and never shown a broken picture.

"use strict";

// ---------------------------------------------------------------- first run

function boxIsEmpty() {
  return catalogue.loaded && catalogue.active.length + catalogue.inactive.length === 0;
}

// Shows or hides the way to the first camera where the views stand empty.
function showFirstRun() {
  const empty = boxIsEmpty();
  $("first-camera").hidden = !empty;
  $("cam-empty").hidden = !empty;
  $("cam-summary").hidden = empty;
  if (empty) $("tv-caption").textContent = "The TV waits for its first camera.";
}

function addFirstCamera() {
  if (current === "cameras") {
    openForm(null);
    return;
  }
  // The form opens once the view is there.
  window.addEventListener("hashchange", () => openForm(null), { once: true });
  location.hash = "cameras";
}

function wireFirstRun() {
  for (const id of ["first-camera-add", "cam-empty-add"]) $(id).addEventListener("click", addFirstCamera);
}
