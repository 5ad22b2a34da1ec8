import { useState } from "react";

import { useI18n } from "../i18n";
import { CloseIcon } from "../ui/icons";
import { kSceneCategories, type ImageScene } from "./image_scenes";

export interface ScenePickerProps {
  tab: number;
  onTab: (tab: number) => void;
  onChoose: (scene: ImageScene) => void;
  onClose: () => void;
}

function ScenePreview({ scene }: { scene: ImageScene }) {
  const [failed, setFailed] = useState(false);
  return (
    <span className="scene__preview" style={{ backgroundImage: scene.gradient }}>
      {!failed && <img src={scene.previewImage} alt="" loading="lazy" onError={() => setFailed(true)} />}
    </span>
  );
}

export function ScenePicker({ tab, onTab, onChoose, onClose }: ScenePickerProps) {
  const { t } = useI18n();
  const category = kSceneCategories[tab] ?? kSceneCategories[0];
  return (
    <div className="action-dialog" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="action-dialog__card scene-picker" role="dialog" aria-modal="true" aria-label={t("chat.imageCreate.title")}>
        <div className="scene-picker__header">
          <h3 className="action-dialog__title">{t("chat.imageCreate.title")}</h3>
          <button type="button" className="msg-action" aria-label={t("account.close")} onClick={onClose}>
            <CloseIcon size={14} />
          </button>
        </div>
        <div className="scene-picker__tabs" role="tablist">
          {kSceneCategories.map((c, index) => (
            <button key={c.id} type="button" role="tab" aria-selected={index === tab} className="scene-picker__tab" onClick={() => onTab(index)}>
              {c.title}
            </button>
          ))}
        </div>
        <div className="scene-picker__grid">
          {category?.scenes.map((scene) => (
            <button key={scene.id} type="button" className="scene" onClick={() => onChoose(scene)}>
              <ScenePreview scene={scene} />
              <span className="scene__title">{scene.title}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
