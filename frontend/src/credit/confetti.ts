// A short confetti burst over the window, drawn on a canvas of its own that removes
// itself when the last piece has fallen out of view.

export interface ConfettiOptions {
  particleCount: number;
  spread: number; // degrees
  startVelocity: number;
  originY: number; // share of the window's height
  colors: string[];
}

export const kCheckoutConfetti: ConfettiOptions = {
  particleCount: 120,
  spread: 80,
  startVelocity: 45,
  originY: 0.6,
  colors: ["#F84600", "#FFB07A", "#FFFFFF", "#1A1A1A"],
};

const kGravity = 0.9;
const kDrag = 0.92;
const kMaxFrames = 200;

export function confettiBurst(options: ConfettiOptions = kCheckoutConfetti, doc: Document = document): void {
  const canvas = doc.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) return;
  const width = (canvas.width = doc.defaultView?.innerWidth ?? 800);
  const height = (canvas.height = doc.defaultView?.innerHeight ?? 600);
  canvas.className = "confetti-burst";
  canvas.setAttribute("aria-hidden", "true");
  doc.body.appendChild(canvas);
  const spread = (options.spread * Math.PI) / 180;
  const pieces = Array.from({ length: options.particleCount }, (_, i) => {
    const angle = -Math.PI / 2 + (Math.random() - 0.5) * spread;
    const speed = options.startVelocity * (0.5 + Math.random() * 0.5);
    return {
      x: width / 2,
      y: height * options.originY,
      vx: Math.cos(angle) * speed * 0.5,
      vy: Math.sin(angle) * speed * 0.5,
      size: 5 + Math.random() * 5,
      spin: Math.random() * Math.PI,
      color: options.colors[i % options.colors.length] ?? "#F84600",
    };
  });
  let frame = 0;
  const step = () => {
    frame += 1;
    context.clearRect(0, 0, width, height);
    let visible = false;
    for (const p of pieces) {
      p.vx *= kDrag;
      p.vy = p.vy * kDrag + kGravity;
      p.x += p.vx;
      p.y += p.vy;
      p.spin += 0.2;
      if (p.y < height + p.size) visible = true;
      context.fillStyle = p.color;
      context.fillRect(p.x, p.y, p.size, p.size * Math.abs(Math.cos(p.spin)));
    }
    if (visible && frame < kMaxFrames) requestAnimationFrame(step);
    else canvas.remove();
  };
  requestAnimationFrame(step);
}
