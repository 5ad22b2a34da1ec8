export interface SceneColours {
  id: string;
  from: number[];
  to: number[];
}
export const kScenesSource: string;
export const kOutputFolder: string;
export const kWidth: number;
export const kHeight: number;
export function readScenes(source: string): SceneColours[];
export function drawScene(scene: SceneColours): Uint8Array;
export function sceneWebp(scene: SceneColours): Uint8Array;
export function stalePreviews(ids?: readonly string[]): string[];
