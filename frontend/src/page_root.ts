import { createRoot, type Root } from "react-dom/client";

// React listens for every event on the element it renders into, wheel events among them.
// A wheel listener on an element makes the engine work out, at each paint of a layer,
// which of that layer's boxes lie under it: with a long reply's thousands of boxes on
// the page, every frame of its stream grew dearer. A wheel listener on the page's body
// covers the whole page, which the engine takes at once, so React's goes there: a wheel
// event under the container still reaches it, as every wheel event bubbles to the body.
export function createPageRoot(container: HTMLElement): Root {
  const body = container.ownerDocument.body;
  const add = container.addEventListener;
  container.addEventListener = function (type: string, listener: EventListenerOrEventListenerObject, options?: boolean | AddEventListenerOptions) {
    if (type === "wheel") body.addEventListener(type, listener, options);
    else add.call(this, type, listener, options);
  };
  try {
    return createRoot(container);
  } finally {
    Reflect.deleteProperty(container, "addEventListener");
  }
}
