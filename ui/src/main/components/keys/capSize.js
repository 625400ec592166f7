// The size properties every key cap takes, and the style that hands them to `.key-sized`.
import { computed } from 'vue';

export const capSizeProps = {
  unitWidth: { type: Number, default: 1 },
  unitHeight: { type: Number, default: 1 },
};

export const useCapSize = (props) => computed(() => ({ '--unit-width': props.unitWidth, '--unit-height': props.unitHeight }));
