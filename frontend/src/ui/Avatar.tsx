import { useId } from "react";

// A round picture drawn from a name: blurred shapes whose colours, offsets, rotation and
// scale follow from a hash of the name, so one name always gives the same picture.

const kPalette = ["#F84600", "#FFB38A", "#2E3A59", "#5B8DEF", "#2EBD85", "#F2C94C", "#9B51E0", "#EB5757"];
const kDefaultName = "kestrelon";

// FNV-1a over the UTF-16 code units: small, fast and stable across runs.
export function nameHash(name: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) {
    hash ^= name.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

export interface AvatarShape {
  color: string;
  x: number;
  y: number;
  rotate: number;
  scale: number;
}

export function avatarDesign(name: string): { background: string; shapes: AvatarShape[] } {
  const seed = nameHash(name || kDefaultName);
  // Each shape takes its values from its own bits of a re-mixed seed.
  const digit = (index: number, range: number) => (Math.imul(seed ^ (index * 0x9e3779b1), 0x85ebca6b) >>> 0) % range;
  const pick = (index: number) => kPalette[digit(index, kPalette.length)] ?? kPalette[0]!;
  const shapes = [1, 2, 3].map((n) => ({
    color: pick(n * 5),
    x: digit(n * 5 + 1, 41) - 20,
    y: digit(n * 5 + 2, 41) - 20,
    rotate: digit(n * 5 + 3, 360),
    scale: 0.8 + digit(n * 5 + 4, 6) / 10,
  }));
  return { background: pick(0), shapes };
}

export interface AvatarProps {
  name: string;
  size?: number;
  className?: string;
}

export function Avatar({ name, size = 80, className }: AvatarProps) {
  const label = name || kDefaultName;
  const { background, shapes } = avatarDesign(label);
  const id = useId();
  return (
    <svg className={["avatar", className].filter(Boolean).join(" ")} width={size} height={size} viewBox="0 0 80 80" role="img" aria-label={label}>
      <defs>
        <clipPath id={`${id}-clip`}>
          <circle cx="40" cy="40" r="40" />
        </clipPath>
        <filter id={`${id}-blur`} x="-50%" y="-50%" width="200%" height="200%">
          <feGaussianBlur stdDeviation="7" />
        </filter>
      </defs>
      <g clipPath={`url(#${id}-clip)`}>
        <rect width="80" height="80" fill={background} />
        <g filter={`url(#${id}-blur)`}>
          {shapes.map((shape, index) => (
            <rect
              key={index}
              x={20 + shape.x}
              y={20 + shape.y}
              width="40"
              height={index === 1 ? 20 : 40}
              rx={index === 2 ? 20 : 4}
              fill={shape.color}
              transform={`rotate(${shape.rotate} 40 40) scale(${shape.scale})`}
            />
          ))}
        </g>
      </g>
    </svg>
  );
}
