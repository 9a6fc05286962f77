// Puts the dictation button in every conversation's composer; the button's
// code loads with the first composer that shows it.
import { lazy, Suspense } from "react";
import { registerComposerAccessory, type ComposerAccessoryProps } from "../../stores/conversations/composerBridge";

const Button = lazy(() => import("../DictationButton"));

function DictationAccessory(props: ComposerAccessoryProps) {
  return (
    <Suspense fallback={null}>
      <Button {...props} />
    </Suspense>
  );
}

registerComposerAccessory({ id: "dictation", component: DictationAccessory });
