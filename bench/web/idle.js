// The least a page can do while its picture stands still: an animation loop that draws nothing,
// beside a canvas shown as the page shows it (the page's own style sheet and 4:3 box).
'use strict';
const canvas = document.getElementById('picture');
const box = document.getElementById('screen');
const height = Math.floor(Math.min(box.clientHeight, (box.clientWidth * 3) / 4));
canvas.style.height = `${height}px`;
canvas.style.width = `${Math.floor((height * 4) / 3)}px`;
canvas.getContext('2d', { alpha: false }).fillRect(0, 0, 320, 200);
let frames = 0;
function frame() {
  ++frames;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
